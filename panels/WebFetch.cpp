// The what-is-my-IP tools: fetch the page into a fixed file, and read the
// address back out of that file.
#include "app/Unit1.h"

#include "net/codec/MyIpPage.h"
#include "rtl/FileStream.h"
#include "rtl/StringList.h"

namespace {

constexpr const wchar_t* kPageFile = L"f:\\myip.html";

}  // namespace

void TForm1::Button1Click()
{
    // The button's caption names the site: the same host goes into the URL
    // and the log line.
    const std::wstring host = Button1->Caption();
    // Created or emptied before the request; closed on every way out.
    TFileStream page(kPageFile, fmCreate);
    IdHTTP1.ProtocolVersion = pv1_1;
    IdHTTP1.Request.UserAgent =
        L"Mozilla/5.0 (Windows; U; Windows NT 6.0; pt-BR; rv:1.9.1.2) Gecko/20090729 Firefox/3.5.2 (.NET CLR 3.5.30729)";
    IdHTTP1.Request.Accept = L"text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8";
    IdHTTP1.Request.AcceptLanguage = L"pt-br,pt;q=0.8,en-us;q=0.5,en;q=0.3";
    IdHTTP1.Request.AcceptCharSet = L"ISO-8859-1,utf-8;q=0.7,*;q=0.7";
    IdHTTP1.Request.ContentEncoding = L"gzip,deflate";
    IdHTTP1.Request.CustomHeaders = {{L"Keep-Alive", L"300"}};
    IdHTTP1.Request.ContentType = L"application/x-www-form-urlencoded";
    IdHTTP1.Get(L"http://" + host + L"/", page);
    Memo1->Lines().Add(L"Get " + host + L" to f:\\myip.html");
}

void TForm1::Button3Click()
{
    TStringList page;
    page.LoadFromFile(kPageFile);
    for (const std::wstring& line : MyIpLogLines(page.Strings()))
        Memo1->Lines().Add(line);
}
