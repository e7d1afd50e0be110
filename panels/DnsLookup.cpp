// The MX and A look-up of the mail test tab. It clears the whole log first.
#include "app/Unit1.h"

#include "rtl/Text.h"

namespace {

// The lines of one record: an empty line, then the record's own line for
// an A or an MX record.
void ListRecord(TMemoLines& log, const TResultRecord& record)
{
    log.Add(L"");
    switch (record.RecordType) {
    case TResultRecordType::A: log.Add(record.Name + L"-->" + record.IPAddress); break;
    case TResultRecordType::MX: log.Add(record.ExchangeServer + L"-->" + IntToStr(record.Preference)); break;
    case TResultRecordType::Other: break;
    }
}

}  // namespace

void TForm1::Button6Click()
{
    Memo1->Lines().Clear();
    IdDNSResolver1.Host = PublicDnsServer;
    for (TQueryType type : {qtMX, qtA}) {
        IdDNSResolver1.QueryType = {type};
        try {
            IdDNSResolver1.Resolve(Edit5->Text());
        } catch (const EIdDnsResolverError& error) {
            ShowMessageBox(Handle(), error.Message(), Application.Title(), MB_OK);
        }
        for (const TResultRecord& record : IdDNSResolver1.QueryResult())
            ListRecord(Memo1->Lines(), record);
    }
}
