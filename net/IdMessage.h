// TIdMessage: the mail that the SMTP components send. Its text goes out in
// the message's character set, by the system's code page tables.
#pragma once

#include "net/codec/AddressList.h"
#include "net/codec/Mime.h"

#include <string>
#include <vector>

class TIdEmailAddressItem {
public:
    // Reads the text as one address; a display name in front of the
    // address in angle brackets is allowed.
    void SetText(const std::wstring& text) { address_ = ParseAddress(text); }
    const MailAddress& Address() const { return address_; }

private:
    MailAddress address_;
};

class TIdEmailAddressList {
public:
    // Clears the list and fills it from an address-list text.
    void SetEMailAddresses(const std::wstring& text) { items_ = ParseAddressList(text); }
    const std::vector<MailAddress>& Items() const { return items_; }

private:
    std::vector<MailAddress> items_;
};

// The body: a list of text entries.
class TIdMessageBody {
public:
    void Add(const std::wstring& entry) { entries_.push_back(entry); }
    void Clear() { entries_.clear(); }
    int Count() const { return static_cast<int>(entries_.size()); }
    // The entries in order, each ending in a line break.
    std::wstring Text() const;

private:
    std::vector<std::wstring> entries_;
};

class TIdMessage {
public:
    std::wstring Subject;
    TIdMessageBody Body;
    TIdEmailAddressItem From;
    TIdEmailAddressList Recipients;
    std::string CharSet = "utf-8";

    // The whole message for DATA, stamped with the current date and a new
    // Message-ID. Raises Exception for a character set it does not know.
    std::string Encode() const;
};

// Text to bytes of a character set by name ("big5" is code page 950);
// raises Exception for a name it does not know.
CharsetEncoder EncoderFor(const std::string& charset);
