// TStream and TFileStream: a file opened for one handler's use and closed
// when the object goes, on every path out of the handler.
#pragma once

#include "rtl/Exception.h"
#include "rtl/Handle.h"

#include <cstddef>
#include <string>

class EStreamError : public Exception {
public:
    using Exception::Exception;
};
class EFCreateError : public EStreamError {
public:
    using EStreamError::EStreamError;
};
class EFOpenError : public EStreamError {
public:
    using EStreamError::EStreamError;
};
class EWriteError : public EStreamError {
public:
    using EStreamError::EStreamError;
};
class EReadError : public EStreamError {
public:
    using EStreamError::EStreamError;
};

class TStream {
public:
    virtual ~TStream() = default;
    // Writes all the bytes or raises EWriteError.
    virtual void WriteBuffer(const void* data, size_t size) = 0;
};

enum TFileMode {
    fmCreate,    // create the file, or empty it if it exists; open for writing
    fmOpenRead,  // open an existing file for reading; others may read it too
};

class TFileStream : public TStream {
public:
    // Raises EFCreateError or EFOpenError with the system's reason.
    TFileStream(const std::wstring& fileName, TFileMode mode);

    void WriteBuffer(const void* data, size_t size) override;
    // Reads up to `size` bytes; 0 at the end of the file. Raises EReadError.
    size_t Read(void* data, size_t size);

private:
    std::wstring fileName_;
    UniqueFileHandle file_;
};
