// The Setup dialog's side of the hub: the filling at creation, the live
// handlers and OK. A control's change runs its handler once, whether the
// user or the filling made it; the dialog only shows what is here.
#include "hub/scanner.h"

#include "platform/cp1251.h"
#include "platform/errors.h"

#include <algorithm>
#include <filesystem>
#include <limits>

namespace bexil {

namespace {

// Any number above the 16 bits of the rate reads the same.
constexpr int64_t kSpinCap = 1000000000;
constexpr int kDecimal = 10;

uint8_t flag(bool on) {
    return on ? 1 : 0;
}

// The rate is held in 16 bits. A typed number beyond them is brought to the
// box's maximum rather than cut: 70000 would become 4464 s and 65536 would
// switch the refresh off with the box ticked.
uint16_t refreshRateOf(int64_t value) {
    return value > std::numeric_limits<uint16_t>::max() ? uint16_t(kRefreshMax) : uint16_t(value);
}

// A folder does not count; neither does a name the file system cannot be
// asked about, such as a path with letters Windows-1251 lacks.
bool isFile(const std::string& path, bool fits) {
    std::error_code ec;
    return fits && std::filesystem::is_regular_file(fileSystemName(path), ec);
}

} // namespace

SetupForm::SetupForm() {
    text(FieldNick) = kInitialNick;
    text(FieldHost) = kDefaultChatHost;
    text(FieldPort) = std::to_string(kDefaultChatPort);
    text(FieldRefreshRate) = std::to_string(kRefreshMin);
    text(FieldPingLimit) = std::to_string(QuickFilters::kDefaultPingLimit);
}

int64_t spinValue(const std::string& text) {
    if (text.empty()) return kRefreshMin;
    int64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return kRefreshMin;
        value = std::min(kSpinCap, value * kDecimal + (c - '0'));
    }
    return value;
}

std::optional<int32_t> parseWholeNumber(const std::string& text) {
    size_t i = 0;
    const bool negative = !text.empty() && text[0] == '-';
    if (!text.empty() && (text[0] == '-' || text[0] == '+')) i = 1;
    if (i == text.size()) return std::nullopt;
    int64_t value = 0;
    constexpr int64_t kLimit = int64_t(std::numeric_limits<int32_t>::max()) + 1;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c < '0' || c > '9') return std::nullopt;
        value = value * kDecimal + (c - '0');
        if (value > kLimit) return std::nullopt;
    }
    if (negative) value = -value;
    if (value > std::numeric_limits<int32_t>::max()) return std::nullopt;
    return int32_t(value);
}

// ---- the handlers; cbDMClick ... cbDOMClick are one, with the box's bit

void Scanner::cbFilterClick(SetupBox box, uint8_t bit) {
    if (setup.checked(box))
        settings_.FilterParams |= bit;
    else
        settings_.FilterParams &= uint8_t(~bit);
    DrawServs();
}

void Scanner::cbColorsClick() {
    settings_.ColorsOn = flag(setup.checked(BoxColors));
    DrawServs();
}

void Scanner::cbAutorefClick() {
    if (!setup.checked(BoxAutoref)) {
        settings_.RefreshRate = 0;
        return;
    }
    if (spinValue(setup.text(FieldRefreshRate)) < kRefreshMin)
        setSetupText(FieldRefreshRate, std::to_string(kRefreshMin));
    settings_.RefreshRate = refreshRateOf(spinValue(setup.text(FieldRefreshRate)));
}

void Scanner::cbLogsClick() {
    settings_.LogsOn = flag(setup.checked(BoxLogs));
}

void Scanner::NikEditChange() {
    setup.NickChanged = true;
}

// ---- changes of the controls

void Scanner::setSetupText(SetupField field, const std::string& text, bool fits) {
    if (field == FieldGamePath) setup.gamePathFits = fits;
    std::string& held = setup.text(field);
    if (held == text) return;
    held = text;
    if (field == FieldNick) NikEditChange();
    if (field == FieldPingLimit) {
        const auto ms = parseWholeNumber(text);
        if (ms) setPingLimit(*ms);
    }
}

void Scanner::setSetupChecked(SetupBox box, bool checked) {
    if (setup.checked(box) == checked) return;
    setup.boxes[size_t(box)] = checked;
    switch (box) {
    case BoxAutoref:
        cbAutorefClick();
        break;
    case BoxColors:
        cbColorsClick();
        break;
    case BoxLogs:
        cbLogsClick();
        break;
    case BoxAllow: // only OK stores it, as it does the history's box
    case BoxSaveHistory:
        break;
    case BoxReaderOrder:
        settings_.ReaderOrder = flag(checked);
        break;
    default:
        if (const auto quick = quickFilterOfBox(box)) setQuickFilter(*quick, checked);
        for (const FilterBoxDef& d : kFilterBoxes)
            if (d.box == box) cbFilterClick(box, d.bit);
        break;
    }
}

// ---- creation and OK

void Scanner::SetupFormCreate() {
    reports_.saveLogsTicked = [this] { return setup.checked(BoxLogs); };
    const Settings& s = settings_;
    setSetupText(FieldNick, s.ChatNick);
    setSetupText(FieldHost, s.ChatHost);
    setSetupText(FieldPort, std::to_string(s.ChatPort));
    setSetupText(FieldGamePath, s.GamePath);
    setSetupText(FieldLogsDir, s.LogsDir);
    setSetupText(FieldCmdLine, s.GameCmdLine);
    setSetupText(FieldMasterServers, s.MasterServers);
    if (s.RefreshRate != 0) {
        const int shown = std::clamp(int(s.RefreshRate), kRefreshMin, kRefreshMax);
        setSetupText(FieldRefreshRate, std::to_string(shown));
        setSetupChecked(BoxAutoref, true);
    } else {
        setSetupChecked(BoxAutoref, false);
    }
    setSetupChecked(BoxAllow, s.AllowInvite == 1);
    for (const FilterBoxDef& d : kFilterBoxes)
        setSetupChecked(d.box, (settings_.FilterParams & d.bit) != 0);
    setSetupChecked(BoxColors, s.ColorsOn == 1);
    setSetupChecked(BoxLogs, s.LogsOn == 1);
    const QuickFilters& q = session_.finder().filters;
    setSetupText(FieldPingLimit, std::to_string(q.pingLimit));
    setSetupChecked(BoxHideFull, q.hideFull);
    setSetupChecked(BoxHideEmpty, q.hideEmpty);
    setSetupChecked(BoxPingLimit, q.pingLimitOn);
    setSetupChecked(BoxFavouritesOnly, q.favouritesOnly);
    setSetupChecked(BoxReaderOrder, s.ReaderOrder == 1);
    setSetupChecked(BoxSaveHistory, s.SaveHistory == 1);
    setSetupText(FieldHistoryDays, std::to_string(s.HistoryDays));
    setSetupText(FieldHistoryMiB, std::to_string(s.HistoryMiB));
}

// A field out of its range keeps what was stored, and shows it again.
void Scanner::takeHistorySetup() {
    const auto days = parseWholeNumber(setup.text(FieldHistoryDays));
    if (days && *days >= 1 && *days <= Settings::kMaxHistoryDays) settings_.HistoryDays = *days;
    const auto mib = parseWholeNumber(setup.text(FieldHistoryMiB));
    if (mib && *mib >= 1 && *mib <= Settings::kMaxHistoryMiB) settings_.HistoryMiB = *mib;
    setSetupText(FieldHistoryDays, std::to_string(settings_.HistoryDays));
    setSetupText(FieldHistoryMiB, std::to_string(settings_.HistoryMiB));
    settings_.SaveHistory = flag(setup.checked(BoxSaveHistory));
    session_.historySettingsChanged();
}

void Scanner::bbOKClick() {
    SetupForm& f = setup;
    f.focusGamePath = f.closeRequested = false;
    const std::string& path = f.text(FieldGamePath);
    const bool pathAccepted = path.empty() || isFile(path, f.gamePathFits);
    if (pathAccepted) {
        settings_.GamePath = path;
    } else {
        f.focusGamePath = true;
    }
    settings_.ChatNick = f.text(FieldNick);
    settings_.ChatHost = f.text(FieldHost);
    const auto port = parseWholeNumber(f.text(FieldPort));
    if (!port) throw RuntimeError("'" + f.text(FieldPort) + "' is not a valid integer value");
    settings_.ChatPort = *port;

    settings_.GameCmdLine = f.text(FieldCmdLine);
    // The next connection asks them; the one that stands is left alone.
    settings_.MasterServers = f.text(FieldMasterServers);
    settings_.LogsDir = f.text(FieldLogsDir);
    settings_.RefreshRate =
        f.checked(BoxAutoref) ? refreshRateOf(spinValue(f.text(FieldRefreshRate))) : 0;
    settings_.FilterParams = 0;
    settings_.AllowInvite = flag(f.checked(BoxAllow));
    for (const FilterBoxDef& d : kFilterBoxes)
        if (f.checked(d.box)) settings_.FilterParams |= d.bit;
    if (pathAccepted) f.closeRequested = true;

    settings_.ColorsOn = flag(f.checked(BoxColors));
    settings_.LogsOn = flag(f.checked(BoxLogs));
    takeHistorySetup();
    if (f.NickChanged) {
        chat_.nickChanged(f.text(FieldNick));
        f.NickChanged = false;
    }
}

} // namespace bexil
