#include "panels/ReadThread.h"

void TReadThread::Execute()
{
    while (!Terminated()) {
        std::wstring text;
        TIdIOHandler& io = client_->IOHandler();
        io.CheckForDataOnSource(kStopCheckMilliseconds);
        if (!client_->Connected())
            return;  // closed here or by the server: nothing will come any more
        // What is held, up to its last whole character: a character cut by
        // the network is read whole in the next pass. Once the peer has
        // closed, no rest can come, and everything held goes now.
        const size_t held = io.ClosedGracefully() ? io.InputBuffer().Size() : io.InputBuffer().Utf8WholeSize();
        io.SetDefStringEncoding(IndyTextEncoding_UTF8());
        text = io.ReadString(held);
        if (!text.empty())
            log_(text);
    }
}
