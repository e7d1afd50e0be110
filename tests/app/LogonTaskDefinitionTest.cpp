// The logon task's definition, field by field, as the program hands it to
// the Task Scheduler. Plain text: these run natively and under Wine.
#include "app/LogonTaskDefinition.h"

#include "rtl/Text.h"

#include <gtest/gtest.h>

#include <cwchar>
#include <optional>
#include <vector>
#include <string>

namespace {

// The text between an element's start tag (which may carry attributes)
// and its end tag, in the first occurrence within `xml`.
std::optional<std::wstring> Element(const std::wstring& xml, const std::wstring& name)
{
    for (size_t at = xml.find(L"<" + name); at != std::wstring::npos; at = xml.find(L"<" + name, at + 1)) {
        const size_t after = at + 1 + name.size();
        if (after >= xml.size() || (xml[after] != L'>' && xml[after] != L' ' && xml[after] != L'/'))
            continue;  // a longer name with this one as its start
        const size_t open = xml.find(L'>', after);
        if (open == std::wstring::npos)
            return std::nullopt;
        if (xml[open - 1] == L'/')
            return std::wstring();
        const size_t close = xml.find(L"</" + name + L">", open);
        if (close == std::wstring::npos)
            return std::nullopt;
        return xml.substr(open + 1, close - open - 1);
    }
    return std::nullopt;
}

// Follows a path of nested elements, "Settings/Priority".
std::optional<std::wstring> At(const std::wstring& xml, const std::wstring& path)
{
    std::optional<std::wstring> inner = xml;
    size_t begin = 0;
    while (inner && begin <= path.size()) {
        const size_t slash = path.find(L'/', begin);
        const std::wstring name = path.substr(begin, slash == std::wstring::npos ? std::wstring::npos : slash - begin);
        inner = Element(*inner, name);
        if (slash == std::wstring::npos)
            break;
        begin = slash + 1;
    }
    return inner;
}

std::wstring Unescaped(std::wstring text)
{
    const std::pair<const wchar_t*, const wchar_t*> entities[] = {
        {L"&lt;", L"<"}, {L"&gt;", L">"}, {L"&quot;", L"\""}, {L"&apos;", L"'"}, {L"&amp;", L"&"}};
    for (const auto& [entity, character] : entities)
        for (size_t at = text.find(entity); at != std::wstring::npos; at = text.find(entity, at + 1))
            text.replace(at, std::wcslen(entity), character);
    return text;
}

std::string Text(const std::optional<std::wstring>& value) { return value ? WideToUtf8(*value) : "(missing)"; }

TEST(LogonTaskDefinitionTest, EveryFieldAsTheTaskNeedsIt)
{
    const std::wstring xml = LogonTaskXml(L"C:\\Program Files\\Wardkeep Monitor\\WardkeepMonitor.exe");
    EXPECT_EQ(xml.rfind(L"<?xml version=\"1.0\" encoding=\"UTF-16\"?>", 0), 0u);
    EXPECT_NE(xml.find(L"<Task version=\"1.2\" xmlns=\"http://schemas.microsoft.com/windows/2004/02/mit/task\">"),
              std::wstring::npos)
        << "schema 1.2 is what Vista's Task Scheduler reads";

    struct Field {
        const wchar_t* path;
        const wchar_t* expected;
        const char* why;
    };
    const Field fields[] = {
        {L"Task/Triggers/LogonTrigger/Enabled", L"true", "at logon"},
        {L"Task/Principals/Principal/GroupId", L"S-1-5-32-545", "the Users group: whoever logs on"},
        {L"Task/Principals/Principal/RunLevel", L"HighestAvailable", "with administrator rights"},
        {L"Task/Settings/MultipleInstancesPolicy", L"Parallel",
         "each logon starts a copy, also while another session's copy runs"},
        {L"Task/Settings/DisallowStartIfOnBatteries", L"false", "starts on batteries"},
        {L"Task/Settings/StopIfGoingOnBatteries", L"false", "keeps running on batteries"},
        {L"Task/Settings/ExecutionTimeLimit", L"PT0S", "no time limit"},
        {L"Task/Settings/Priority", L"4", "a normal process, not below normal"},
        {L"Task/Settings/Enabled", L"true", "enabled"},
        {L"Task/Actions/Exec/Command", L"&quot;C:\\Program Files\\Wardkeep Monitor\\WardkeepMonitor.exe&quot;",
         "the full path, quoted"},
        {L"Task/Actions/Exec/Arguments", L"/logon", "the logon argument"},
    };
    for (const Field& field : fields) {
        SCOPED_TRACE(WideToUtf8(field.path));
        EXPECT_EQ(Text(At(xml, field.path)), WideToUtf8(field.expected)) << field.why;
    }

    // Any user: no user named in the trigger or the principal; the action
    // runs as the one principal there is.
    EXPECT_FALSE(At(xml, L"Task/Triggers/LogonTrigger/UserId").has_value());
    EXPECT_FALSE(At(xml, L"Task/Principals/Principal/UserId").has_value());
    EXPECT_FALSE(At(xml, L"Task/Triggers/LogonTrigger/Delay").has_value()) << "starts at once";
    EXPECT_NE(xml.find(L"<Principal id=\"Author\">"), std::wstring::npos);
    EXPECT_NE(xml.find(L"<Actions Context=\"Author\">"), std::wstring::npos);
    const std::wstring triggers = At(xml, L"Task/Triggers").value_or(L"");
    size_t tags = 0;
    for (size_t at = triggers.find(L"Trigger>"); at != std::wstring::npos; at = triggers.find(L"Trigger>", at + 1))
        ++tags;
    EXPECT_EQ(tags, 2u) << "one trigger, the logon: " << WideToUtf8(triggers);
}

TEST(LogonTaskDefinitionTest, ThePathIsEscapedAndComesBackUnchanged)
{
    const wchar_t* paths[] = {
        L"C:\\Program Files\\Wardkeep Monitor\\WardkeepMonitor.exe",
        L"C:\\Program Files\\R&D <test>\\Tom's \"copy\"\\WardkeepMonitor.exe",
        L"C:\\Program Files\\守護\\WardkeepMonitor.exe",
        L"\\\\server\\share\\WardkeepMonitor.exe",
    };
    for (const wchar_t* path : paths) {
        SCOPED_TRACE(WideToUtf8(path));
        const std::wstring xml = LogonTaskXml(path);
        const auto command = At(xml, L"Task/Actions/Exec/Command");
        ASSERT_TRUE(command.has_value());
        EXPECT_EQ(command->find_first_of(L"<>\"'"), std::wstring::npos) << WideToUtf8(*command);
        EXPECT_EQ(WideToUtf8(Unescaped(*command)), WideToUtf8(L"\"" + std::wstring(path) + L"\""));
        const std::vector<std::wstring> read = TaskCommands(xml);
        ASSERT_EQ(read.size(), 1u);
        EXPECT_EQ(WideToUtf8(read[0]), WideToUtf8(L"\"" + std::wstring(path) + L"\"")) << "as the program reads it back";
    }
}

// The commands read back from a task's XML: the program's own, and the
// forms the Task Scheduler may hand back.
TEST(LogonTaskDefinitionTest, CommandsReadBackFromATasksXml)
{
    const struct {
        const char* name;
        const wchar_t* xml;
        std::vector<std::wstring> commands;
    } cases[] = {
        {"quotes written plain", L"<Exec><Command>\"C:\\a b\\x.exe\"</Command><Arguments>/logon</Arguments></Exec>",
         {L"\"C:\\a b\\x.exe\""}},
        {"two actions, in order",
         L"<Actions><Exec><Command>C:\\one.exe</Command></Exec><Exec><Command>C:\\two.exe</Command></Exec></Actions>",
         {L"C:\\one.exe", L"C:\\two.exe"}},
        {"no action", L"<Actions></Actions>", {}},
        {"an empty command", L"<Exec><Command></Command></Exec>", {L""}},
        {"cut short before the end tag", L"<Exec><Command>C:\\x.exe", {}},
        {"an ampersand that starts no entity stays", L"<Command>C:\\R&D\\x.exe</Command>", {L"C:\\R&D\\x.exe"}},
        {"an escaped entity is read once", L"<Command>C:\\a&amp;lt;b\\x.exe</Command>", {L"C:\\a&lt;b\\x.exe"}},
        {"another element with the name as its start", L"<CommandLine>C:\\x.exe</CommandLine>", {}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        EXPECT_EQ(TaskCommands(test.xml), test.commands) << WideToUtf8(test.xml);
    }
}

TEST(LogonTaskDefinitionTest, UnescapedUndoesEscaped)
{
    const std::wstring text = L"&<>\"' &amp; &#38; plain &";
    EXPECT_EQ(XmlUnescaped(XmlEscaped(text)), text);
    EXPECT_EQ(XmlUnescaped(L"&lt;&gt;&quot;&apos;&amp;"), L"<>\"'&");
}

TEST(LogonTaskDefinitionTest, NamesSharedWithTheSetupProgram)
{
    EXPECT_EQ(std::wstring(kLogonTaskName), L"Wardkeep Monitor");
    EXPECT_EQ(std::wstring(kLogonArgument), L"/logon");
}

}  // namespace
