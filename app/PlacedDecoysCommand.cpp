#include "app/PlacedDecoysCommand.h"

#include "watch/EventLog.h"
#include "watch/PlacedPlaces.h"

#include <utility>

const wchar_t* const kPlaceDecoysArgument = L"/place-decoys";
const wchar_t* const kRemoveDecoysArgument = L"/remove-decoys";

namespace {

DecoyPlacesSource& PlacesSource()
{
    static DecoyPlacesSource source;
    return source;
}

}  // namespace

std::vector<std::wstring> DecoyPlaces() { return PlacesSource() ? PlacesSource()() : SystemPlaces(); }

void SetDecoyPlaces(DecoyPlacesSource source) { PlacesSource() = std::move(source); }

size_t PlaceNewDecoysIn(const std::vector<std::wstring>& places)
{
    const PlacedList before = ReadPlacedList();
    const PlacedList after = PlaceDecoys(places, before, ThisPcSeed());
    if (after.size() != before.size())
        WritePlacedList(after);
    return after.size() - before.size();
}

RemovalOutcome RemovePlacedDecoys(TPauseRequest& pause, const std::function<bool()>& letGo)
{
    const PlacedList list = ReadPlacedList();
    if (list.empty())
        return {};
    const bool pausedHere = !pause.Held() && pause.Request();
    WritePlacedList({});
    RemovalOutcome outcome;
    if (letGo()) {
        outcome = RemoveDecoys(list);
        if (!outcome.left.empty())
            WritePlacedList(outcome.left);
    } else {
        WritePlacedList(list);
        outcome.left = list;
    }
    if (pausedHere)
        pause.Release();
    return outcome;
}

std::optional<int> RunPlacedDecoysCommand(const std::wstring& argument)
{
    const auto is = [&](const wchar_t* name) { return lstrcmpiW(argument.c_str(), name) == 0; };
    try {
        if (is(kPlaceDecoysArgument)) {
            SetPlacingWanted(true);
            PlaceNewDecoysIn(DecoyPlaces());
            return 0;
        }
        if (is(kRemoveDecoysArgument)) {
            SetPlacingWanted(false);
            TPauseRequest pause;
            const RemovalOutcome outcome = RemovePlacedDecoys(pause, [] { return true; });
            if (!outcome.stayed.empty()) {
                std::vector<std::wstring> paths;
                for (const StayedDecoy& stayed : outcome.stayed)
                    paths.push_back(stayed.path);
                ReportPlacedDecoysStayed(paths);
            }
            return static_cast<int>(outcome.stayed.size());
        }
    } catch (...) {
        return 1;
    }
    return std::nullopt;
}
