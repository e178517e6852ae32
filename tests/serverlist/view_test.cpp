// The drawn server list, checked call by call on a recording canvas.
#include "tests/support/fakes.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace bexil;
using bexil::test::RecordingCanvas;
using bexil::test::Rig;
using Glyph = RecordingCanvas::Glyph;

namespace bexil {
// GoogleTest finds this printer by argument-dependent lookup, so it has to sit in the namespace of
// Rgb itself. A failed colour check then shows three numbers; the int casts keep byte-sized
// channels from being streamed as characters.
void PrintTo(const Rgb& c, std::ostream* os) {
    *os << "RGB(" << int(c.r) << ", " << int(c.g) << ", " << int(c.b) << ")";
}
} // namespace bexil

namespace {

// The fill behind a selected row. The row's own fills and the background recorded with its glyphs
// are both compared with it.
constexpr Rgb kSel{135, 149, 168};
constexpr Rgb kRed{255, 0, 0};
constexpr Rgb kGreen{36, 255, 0};
constexpr Rgb kYellow{219, 220, 0};
// Code ^3 is the yellow that changes with the row: this brighter one is expected on the selection
// colour, kYellow on white.
constexpr Rgb kYellowOnSel{255, 255, 0};

// Column edges for the header's default widths 166, 88, 42, 45, 106, 43.
constexpr int kMapX = 166, kTypeX = 254, kLoadX = 296, kIpX = 341, kPingX = 447;
// The height holds six whole rows of 20 pixels and 8 pixels of a seventh, so seven rows are drawn
// while a page is six. The header's widths add up to 490, so the ping column is cut at 482.
constexpr int kAreaW = 482, kAreaH = 128;
constexpr int kAdvance = 7; // the fake's glyphs are 6 wide, plus one pixel

// The y at which the text of position p is drawn, 3 pixels below the top of its fill: position 2
// is filled from 40 to 60 and its text stands at 43. Positions count from the top of the area, not
// from the start of the list.
int rowTop(int p) {
    return 20 * p + 3;
}

// Tests put rows in through add(), which goes by way of the protocol, or showRows(), which goes
// round it. The list's state can be checked straight after, but the canvas holds the drawing only
// once render() has run the deferred work.
class ViewTest : public ::testing::Test {
  protected:
    void SetUp() override { rig.connectedWithVersion(); }

    void add(const std::string& ip, const std::string& host, const std::string& map = "kel",
             char type = '0', char players = '1', char max = '8') {
        // Each call is a read of its own, so the list is updated between two add() calls. Tests
        // that need several records in one read join them and feed the rig directly.
        rig.feed(Rig::record(ip, host, map, type, players, max));
    }
    // The length is passed because the message ends in a zero byte, at which a string built from
    // the bare literal would stop.
    void complete() { rig.feed(std::string("E\n\0", 3)); }
    // What the idle event loop does after the handlers of one burst.
    void render() {
        // Resetting first leaves just the glyphs and fills of this one flush on the canvas. If no
        // draw was pending, both stay empty, which some tests use to show that nothing was left to
        // do.
        rig.canvas.reset();
        core.flushDeferred();
    }
    // Pings come from probe replies; here the rows carry them already.
    void showRows(const std::vector<TServ>& rows) {
        // The rows replace whatever was received before and skip the record parser, so a test can
        // set a ping or a text no record would carry. DrawServs() must follow, as it makes the
        // shown list out of Servs.
        core.list().clearRecords();
        core.list().Servs = rows;
        core.DrawServs();
        render();
    }
    // Picks glyphs by their left edge, with toX excluded, so one that starts before toX and runs
    // past it still counts. They come in the order recorded, and include glyphs that a later fill
    // has painted over; where that matters, compare seq.
    std::vector<Glyph> glyphsIn(int y, int fromX, int toX) const {
        std::vector<Glyph> out;
        for (const auto& g : rig.canvas.glyphs)
            if (g.y == y && g.x >= fromX && g.x < toX) out.push_back(g);
        return out;
    }
    // Joins the characters in drawing order, not sorted by x.
    std::string textIn(int y, int fromX, int toX) const {
        std::string s;
        for (const auto& g : glyphsIn(y, fromX, toX))
            s += char(g.ch);
        return s;
    }
    // Both edges must match, which keeps the clear of the whole area out of the result. The
    // seventh row's fill is found too: it is recorded as 120 to 140 although the area ends at 128.
    std::vector<RecordingCanvas::Fill> fillsOfRow(int p) const {
        std::vector<RecordingCanvas::Fill> out;
        for (const auto& f : rig.canvas.fills)
            if (f.top == 20 * p && f.bottom == 20 * (p + 1)) out.push_back(f);
        return out;
    }

    Rig rig;
    // Bound to the rig's own scanner, so it must stay declared after rig: members are initialised
    // in the order of declaration.
    Scanner& core = rig.core();
};

// A row as the list stores it, with game type and load already text, where add() passes the single
// characters of a record. A ping of -1 stands for no answer yet.
TServ serv(const std::string& ip, const std::string& host, int ping,
           const std::string& load = "1/8") {
    TServ s;
    s.IP = ip;
    s.HostName = host;
    s.Map = "kel";
    s.GameType = "DM";
    s.Load = load;
    s.Ping = ping;
    return s;
}

// Writes i in base 256 over the last three parts, so different rows get different addresses: 9992
// is 39 * 256 + 8 and gives 10.0.39.8. Distinct addresses matter because the selection is
// remembered by address.
std::string ipOf(int i) {
    return "10." + std::to_string(i / 65536) + "." + std::to_string(i / 256 % 256) + "." +
           std::to_string(i % 256);
}

TEST_F(ViewTest, EveryCodeTakesItsColourOnBothKindsOfRow) {
    struct Case {
        char letter;
        Rgb plain, selected;
    };
    // Letters z, j, k and l have the row's default colour, which turns from black to white on the
    // selection. Letter c is black by its own code and stays black there, so the two blacks must
    // not be merged into one.
    const Case cases[] = {{'a', {170, 170, 170}, {170, 170, 170}},
                          {'b', {7, 157, 235}, {7, 157, 235}},
                          {'c', kBlack, kBlack},
                          {'d', kRed, kRed},
                          {'e', kGreen, kGreen},
                          {'f', kYellow, kYellowOnSel},
                          {'g', {0, 0, 255}, {0, 9, 193}},
                          {'h', {0, 255, 255}, {0, 255, 255}},
                          {'i', {255, 0, 255}, {255, 0, 255}},
                          {'j', kBlack, kWhite},
                          {'k', kBlack, kWhite},
                          {'l', kBlack, kWhite},
                          {'z', kBlack, kWhite}};
    // Each letter after z follows the code under test, and z stands before any code. The last two
    // codes, ^x and ^\xC0, have no colour of their own and fall back to the default.
    const std::string host = "z^!a^#b^0c^1d^2e^3f^4g^5h^6i^7j^xk^\xC0l";
    core.settings().ColorsOn = 1;
    add("10.0.0.1", host);
    add("10.0.0.2", host);
    // With the list scrolled to the top, y = 25 lies in position 25 / 20 = 1.
    core.imServsMouseDown(1, 10, 25); // selects the second row
    render();
    ASSERT_EQ(core.list().SelectedServ, 1);

    for (int p = 0; p < 2; ++p) {
        const bool selected = p == 1;
        const auto glyphs = glyphsIn(rowTop(p), 0, kMapX);
        // Thirteen letters and nothing else: a caret or code character drawn by mistake would
        // raise the count.
        ASSERT_EQ(glyphs.size(), std::size(cases));
        for (const auto& c : cases) {
            auto g = std::find_if(glyphs.begin(), glyphs.end(),
                                  [&](const Glyph& x) { return x.ch == c.letter; });
            ASSERT_NE(g, glyphs.end()) << c.letter;
            EXPECT_EQ(g->colour, selected ? c.selected : c.plain) << c.letter << " row " << p;
            EXPECT_EQ(g->background, selected ? kSel : kWhite) << c.letter;
        }
    }
}

TEST_F(ViewTest, RowCellsFillFromTheirColumnToTheRightEdgeInColumnOrder) {
    add("10.0.0.1", "plain");
    add("10.0.0.2", std::string(60, 'W'), "vashra");
    // y = 20 is the first pixel of the second row, the edge where an off-by-one would select the
    // first.
    core.imServsMouseDown(1, 0, 20);
    render();

    for (int p = 0; p < 2; ++p) {
        const auto fills = fillsOfRow(p);
        // Each cell paints from its own left edge to the right edge of the area, over whatever the
        // cell before it let run on. Drawn in another order, a cell would wipe out its neighbours'
        // text.
        const int expectedLefts[] = {0, kMapX, kTypeX, kLoadX, kIpX}; // no ping: no ping cell
        ASSERT_EQ(fills.size(), std::size(expectedLefts)) << "row " << p;
        for (size_t k = 0; k < fills.size(); ++k) {
            EXPECT_EQ(fills[k].left, expectedLefts[k]);
            EXPECT_EQ(fills[k].right, kAreaW);
            EXPECT_EQ(fills[k].bottom, 20 * (p + 1));
            EXPECT_EQ(fills[k].colour, p == 1 ? kSel : kWhite);
        }
    }
    // The long name stops short of the map's column with "…" (the map
    // cell's fill would cover whatever ran on), drawn before that fill.
    const auto host = glyphsIn(rowTop(1), 0, kAreaW);
    const auto mapFill = fillsOfRow(1)[1];
    int lastHostSeq = -1, ws = 0;
    const Glyph* last = nullptr;
    for (const auto& g : host) {
        // Glyphs recorded after the map's fill belong to the map or a later cell, so they are no
        // part of the host name.
        if (g.seq > mapFill.seq) continue;
        lastHostSeq = std::max(lastHostSeq, g.seq);
        EXPECT_LE(g.x + rig.canvas.charW, kMapX) << "char " << int(g.ch) << " at " << g.x;
        ws += g.ch == 'W';
        if (!last || g.seq > last->seq) last = &g;
    }
    ASSERT_NE(last, nullptr);
    // 0x85 is the ellipsis in the Windows-1252 code page.
    EXPECT_EQ(last->ch, 0x85);
    EXPECT_GT(ws, 10);
    EXPECT_LT(ws, 60);
    EXPECT_GT(mapFill.seq, lastHostSeq);
    std::vector<Glyph> map;
    // Text that ran over from the host cell would have been recorded before the map's fill.
    // Requiring a later seq leaves the glyphs that remain visible.
    for (const auto& g : glyphsIn(rowTop(1), kMapX, kTypeX))
        if (g.seq > mapFill.seq) map.push_back(g);
    std::string mapText;
    for (const auto& g : map)
        mapText += char(g.ch);
    EXPECT_EQ(mapText, "vashra");
    EXPECT_EQ(map.front().x, kMapX + 5);
    // The selected row's plain text is white on the selection colour.
    for (const auto& g : map) {
        EXPECT_EQ(g.colour, kWhite);
        EXPECT_EQ(g.background, kSel);
    }
    for (const auto& g : glyphsIn(rowTop(0), kMapX, kTypeX))
        EXPECT_EQ(g.colour, kBlack);
}

TEST_F(ViewTest, LoadIsColouredByPlayers) {
    struct Case {
        char players, max;
        Rgb colour;
    };
    // No players is tested before full, so 0/0 is yellow although both numbers are equal. Red
    // needs equality: 9/8 is over the limit and stays black.
    const Case cases[] = {{'0', '8', kYellow},
                          {'8', '8', kRed},
                          {'3', '8', kBlack},
                          {'0', '0', kYellow},
                          {'9', '8', kBlack}};
    for (size_t i = 0; i < std::size(cases); ++i)
        add(ipOf(int(i)), "h", "m", '0', cases[i].players, cases[i].max);
    render();
    for (size_t i = 0; i < std::size(cases); ++i) {
        const int y = rowTop(int(i));
        const std::string load{cases[i].players, '/', cases[i].max};
        EXPECT_EQ(textIn(y, kLoadX, kIpX), load);
        for (const auto& g : glyphsIn(y, kLoadX, kIpX))
            EXPECT_EQ(g.colour, cases[i].colour) << load;
    }
}

TEST_F(ViewTest, PingIsColouredByThresholdsAndHiddenUntilAnswered) {
    struct Case {
        int ping;
        Rgb colour;
    };
    // Both limits belong to the better colour: 50 is still green and 110 still yellow. The seven
    // cases use up the seven positions drawn at the default height; an eighth would have no glyphs
    // to check.
    const Case cases[] = {{0, kGreen}, {50, kGreen}, {51, kYellow}, {110, kYellow},
                          {111, kRed}, {999, kRed},  {-1, kBlack}};
    std::vector<TServ> rows;
    for (size_t i = 0; i < std::size(cases); ++i)
        rows.push_back(serv(ipOf(int(i)), "h", cases[i].ping));
    showRows(rows);
    for (size_t i = 0; i < std::size(cases); ++i) {
        const int p = int(i);
        const auto glyphs = glyphsIn(rowTop(p), kPingX, kAreaW);
        const auto fills = fillsOfRow(p);
        if (cases[i].ping == -1) {
            EXPECT_TRUE(glyphs.empty());
            // An unanswered row has no ping cell at all, so the address cell's fill is its last.
            EXPECT_EQ(fills.back().left, kIpX);
            continue;
        }
        EXPECT_EQ(fills.back().left, kPingX);
        EXPECT_EQ(textIn(rowTop(p), kPingX, kAreaW), std::to_string(cases[i].ping));
        EXPECT_EQ(glyphs.front().x, kPingX + 5);
        for (const auto& g : glyphs)
            EXPECT_EQ(g.colour, cases[i].colour) << cases[i].ping;
    }
}

TEST_F(ViewTest, HostNameMarkUpWithColoursOnAndOff) {
    struct Case {
        std::string host;
        uint8_t colorsOn;
        std::string drawn;
        std::string colours; // r red, g green, k black, per drawn character
    };
    // With colours on, a caret followed by another caret, or by nothing, is drawn, and reading
    // goes on at the next character: "^^1X" gives a black caret, then ^1 turns X red. With colours
    // off a caret takes the next character with it, whatever that is, so the same name loses "^^"
    // and shows "1X".
    const Case cases[] = {{"^1Red^7Plain", 1, "RedPlain", "rrrkkkkk"},
                          {"^1Red^7Plain", 0, "RedPlain", "kkkkkkkk"},
                          {"^^1X", 1, "^X", "kr"},
                          {"^^1X", 0, "1X", "kk"},
                          {"ab^", 1, "ab^", "kkk"},
                          {"ab^", 0, "ab", "kk"},
                          {"^", 1, "^", "k"},
                          {"^1", 1, "", ""},
                          {"^^", 1, "^^", "kk"},
                          {"^^", 0, "", ""},
                          {"a^1^^2b", 1, "a^b", "krg"},
                          {"", 1, "", ""}};
    for (const auto& c : cases) {
        core.settings().ColorsOn = c.colorsOn;
        showRows({serv("10.0.0.1", c.host, -1)});
        const auto glyphs = glyphsIn(rowTop(0), 0, kMapX);
        EXPECT_EQ(textIn(rowTop(0), 0, kMapX), c.drawn) << c.host << " colours " << int(c.colorsOn);
        ASSERT_EQ(glyphs.size(), c.colours.size()) << c.host;
        for (size_t i = 0; i < glyphs.size(); ++i) {
            const Rgb want = c.colours[i] == 'r' ? kRed : c.colours[i] == 'g' ? kGreen : kBlack;
            EXPECT_EQ(glyphs[i].colour, want) << c.host << " @" << i;
            // Counted by drawn characters, so a code that left a gap in the text would show up
            // here.
            EXPECT_EQ(glyphs[i].x, 5 + int(i) * kAdvance);
        }
    }
}

TEST_F(ViewTest, ColorsOnIsReadOnlyAsOne) {
    // Any value but 1 acts as off: the code is still removed from the name, but it colours
    // nothing.
    core.settings().ColorsOn = 2;
    showRows({serv("10.0.0.1", "^1Red", -1)});
    EXPECT_EQ(textIn(rowTop(0), 0, kMapX), "Red");
    for (const auto& g : glyphsIn(rowTop(0), 0, kMapX))
        EXPECT_EQ(g.colour, kBlack);
}

TEST_F(ViewTest, EmptyListShowsNoServersAndDropsTheSelection) {
    add("10.0.0.1", "a");
    core.imServsMouseDown(1, 0, 0);
    ASSERT_EQ(core.list().SelectedServ, 0);
    // The filter flags name what is hidden: the record has type '0', which kFilterDM takes out, so
    // the shown list becomes empty while the record itself is kept.
    core.settings().FilterParams = kFilterDM;
    core.DrawServs();
    render();
    EXPECT_EQ(core.list().SelectedServ, -1);
    // One fill covers the whole area, with no fills for rows.
    ASSERT_EQ(rig.canvas.fills.size(), 1u);
    const auto& f = rig.canvas.fills[0];
    EXPECT_EQ(f.left, 0);
    EXPECT_EQ(f.top, 0);
    EXPECT_EQ(f.right, kAreaW);
    EXPECT_EQ(f.bottom, kAreaH);
    EXPECT_EQ(f.colour, kWhite);
    EXPECT_EQ(rig.canvas.textAt(5), "No servers");
    // Comparing the total count proves that nothing was drawn at another height either.
    EXPECT_EQ(rig.canvas.glyphs.size(), std::string("No servers").size());
    for (size_t i = 0; i < rig.canvas.glyphs.size(); ++i) {
        EXPECT_EQ(rig.canvas.glyphs[i].x, 5 + int(i) * kAdvance);
        EXPECT_EQ(rig.canvas.glyphs[i].colour, kBlack);
        EXPECT_EQ(rig.canvas.glyphs[i].background, kWhite);
    }
    EXPECT_FALSE(rig.window.scrollEnabled);
}

TEST_F(ViewTest, ScrollBarNeedsMoreThanEightRows) {
    struct Case {
        int rows;
        bool enabled;
    };
    for (const Case c :
         {Case{0, false}, Case{7, false}, Case{8, false}, Case{9, true}, Case{300, true}}) {
        std::vector<TServ> rows;
        for (int i = 0; i < c.rows; ++i)
            rows.push_back(serv(ipOf(i), "h", -1));
        showRows(rows);
        EXPECT_EQ(rig.window.scrollEnabled, c.enabled) << c.rows;
        EXPECT_EQ(core.view().ScrollTop, 0);
        if (c.enabled) {
            // The largest position is the last row's index, so the last row can be scrolled up to
            // the top of the area.
            EXPECT_EQ(rig.window.scrollMax, c.rows - 1) << c.rows;
        }
    }
}

// The fake's letters are 6 wide and advance 7: a host name from x = 5 fits
// its 166 wide column with 23 letters, a map name from 171 its 88 with 12.
// A cut name keeps the letters that leave room for "…" before the edge.
TEST_F(ViewTest, HostAndMapNamesCutAtTheirColumnsEdgeEndInAnEllipsis) {
    const std::string el = "\x85";
    struct Case {
        const char* name;
        std::string host, map, type, drawnHost, drawnMap;
    };
    // The longest names that fit. The 23rd host letter starts at 5 + 22 * 7 = 159 and ends at 165,
    // within 166. The 12th map letter starts at 171 + 11 * 7 = 248 and ends at 254, exactly on the
    // next column's edge, which still counts as fitting.
    const std::string a23(23, 'a'), a22(22, 'a'), m12(12, 'm'), m11(11, 'm');
    const Case cases[] = {
        {"both fit", a23, m12, "DM", a23, m12},
        {"host one letter over", a23 + "b", m12, "DM", a22 + el, m12},
        {"host far over", std::string(60, 'W'), "kel", "DM", std::string(22, 'W') + el, "kel"},
        {"codes take no room", "^1" + a23, m12, "DM", a23, m12},
        {"code kept before the cut", "^4" + a23 + "^1zz", "kel", "DM", a22 + el, "kel"},
        {"map one letter over", "h", m12 + "n", "DM", "h", m11 + el},
        {"type is cut bare", "h", "kel", std::string(20, 't'), "h", "kel"},
    };
    core.settings().ColorsOn = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TServ s = serv("10.0.0.1", c.host, -1);
        s.Map = c.map;
        s.GameType = c.type;
        showRows({s});
        EXPECT_EQ(textIn(rowTop(0), 0, kMapX), c.drawnHost);
        EXPECT_EQ(textIn(rowTop(0), kMapX, kTypeX), c.drawnMap);
        // Each glyph is held to the edge of the column it starts in, touching allowed.
        for (const auto& g : glyphsIn(rowTop(0), 0, kTypeX))
            EXPECT_LE(g.x + rig.canvas.charW, g.x < kMapX ? kMapX : kTypeX) << int(g.ch);
        // Only the host's and the map's columns mark a cut; the data keeps the name.
        EXPECT_EQ(textIn(rowTop(0), kTypeX, kAreaW).find(el), std::string::npos);
        EXPECT_EQ(core.list().shownServ(0).HostName, c.host);
    }
    // The ellipsis takes the colour the name had reached.
    TServ s = serv("10.0.0.1", "^4" + a23 + "^1zz", -1);
    // The cut comes before ^1 is reached, so the ellipsis must be the blue of ^4 and not red.
    showRows({s});
    const auto host = glyphsIn(rowTop(0), 0, kMapX);
    ASSERT_FALSE(host.empty());
    EXPECT_EQ(host.back().ch, 0x85);
    // The parentheses are needed: the preprocessor does not treat braces as grouping and would
    // split the macro's argument at the commas.
    EXPECT_EQ(host.back().colour, (Rgb{0, 0, 255}));
}

// A larger window's list area: the host name's column takes the extra
// width, rows fill the extra height, the scroll bar comes once a row is not
// shown whole, and the page keys move by the rows shown whole.
TEST_F(ViewTest, ALargerAreaWidensTheHostColumnAndShowsMoreRows) {
    struct Case {
        int width, height;
        int drawnRows;  // positions with a row on them
        int scrollOver; // more rows than this enable the bar
        int page, pageUnderStrip;
    };
    // Drawn rows are the height divided by 20 and rounded up, a page is the same rounded down: 188
    // gives 10 and 9. The bar's limit equals the page except at the default size, where it is 8
    // and not 6. An open search strip costs one row of the page.
    const Case cases[] = {
        {kAreaW, kAreaH, 7, 8, 6, 5}, // the default: the Parts' rule
        {kAreaW, 140, 7, 7, 7, 6},    // seven whole rows, no part of an eighth
        {kAreaW + 100, 188, 10, 9, 9, 8},
        {kAreaW + 687, 563, 29, 28, 28, 27},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        rig.canvas.w = c.width;
        rig.canvas.h = c.height;
        std::vector<TServ> rows;
        // Forty rows are more than the largest area draws, so an empty position below the last
        // drawn one is due to the height and not to a short list.
        for (int i = 0; i < 40; ++i)
            rows.push_back(serv(ipOf(i), "r" + std::to_string(i), -1));
        // The canvas must have its new size before this call, which makes the view work out its
        // columns and rows again.
        core.listAreaChanged();
        showRows(rows);
        // The host column takes all the extra width, so each later column moves right by this same
        // amount.
        const int stretch = c.width - kAreaW;
        EXPECT_EQ(core.view().left(ColMap), kMapX + stretch);
        EXPECT_EQ(core.view().left(ColPing), kPingX + stretch);
        EXPECT_EQ(textIn(rowTop(0), kMapX + stretch, kTypeX + stretch), "kel");
        EXPECT_FALSE(textIn(rowTop(c.drawnRows - 1), 0, kMapX).empty());
        EXPECT_TRUE(textIn(rowTop(c.drawnRows), 0, kMapX).empty());
        for (const auto& f : rig.canvas.fills)
            EXPECT_LE(f.right, c.width);
        for (const int n : {c.scrollOver, c.scrollOver + 1}) {
            // Growing the vector again adds rows with default fields. From here on the checks are
            // on counts and positions, not on the text of a row.
            rows.resize(size_t(n));
            showRows(rows);
            EXPECT_EQ(rig.window.scrollEnabled, n > c.scrollOver) << n << " rows";
        }
        rows.resize(40);
        showRows(rows);
        EXPECT_EQ(core.view().fullRows(), c.page);
        core.moveSelection(Scanner::ListMove::Home);
        // From row 0 a page of six leads to row 6, the first one not shown whole. Scrolling by a
        // single row is enough to bring it in.
        core.moveSelection(Scanner::ListMove::PageDown);
        EXPECT_EQ(core.list().SelectedServ, c.page);
        EXPECT_EQ(core.view().ScrollTop, 1) << "the row moved to shows whole";
        core.searchChanged("r");
        EXPECT_EQ(core.view().fullRows(), c.pageUnderStrip);
        core.searchEnded();
        // The four sizes share one scanner, so a scroll position left behind would carry over into
        // the next case.
        core.sbScrollChange(0);
        // The arrows follow the columns: the host name's stays, the map's moves.
        core.hcTopServsSectionClick(ColMap);
        EXPECT_EQ(rig.window.ascX, kMapX + stretch + 27);
        core.hcTopServsSectionClick(ColHost);
        EXPECT_EQ(rig.window.ascX, 54);
    }
}

TEST_F(ViewTest, ScrollPositionIsKeptClampedAndResetWhenTheBarGoes) {
    for (int i = 0; i < 20; ++i)
        add(ipOf(i), "h" + std::to_string(i));
    // Twenty rows allow positions up to 19, so 15 stands as given. The next record must not move
    // it.
    core.sbScrollChange(15);
    EXPECT_EQ(rig.window.scrollPos, 15);
    add(ipOf(20), "late");
    EXPECT_EQ(core.view().ScrollTop, 15);
    render();
    EXPECT_EQ(textIn(rowTop(0), 0, kMapX), "h15");
    EXPECT_EQ(textIn(rowTop(5), 0, kMapX), "late");
    // Positions 0 to 5 hold rows 15 to 20; below the last row the area stays blank.
    EXPECT_TRUE(glyphsIn(rowTop(6), 0, kAreaW).empty());

    // Beyond the end the position is held at the last of 21 rows, index 20, and the bar is told
    // the corrected value.
    core.sbScrollChange(500);
    EXPECT_EQ(core.view().ScrollTop, 20);
    EXPECT_EQ(rig.window.scrollPos, 20);

    // Setting the filter changes nothing by itself. The next record applies it: the '0' rows
    // vanish, one row is left, the bar goes and the position returns to 0. None of this waits for
    // render(), which does the painting.
    core.settings().FilterParams = kFilterDM;
    add(ipOf(21), "ctf", "m", '3');
    EXPECT_FALSE(rig.window.scrollEnabled);
    EXPECT_EQ(core.view().ScrollTop, 0);
    EXPECT_EQ(rig.window.scrollPos, 0);
}

TEST_F(ViewTest, CompleteListFindsTheSelectionByAddressOrTakesTheFirstRow) {
    add("10.0.0.1", "a", "m", '0');
    add("10.0.0.2", "b", "m", '3');
    add("10.0.0.3", "c", "m", '3');
    core.imServsMouseDown(1, 0, 45);
    ASSERT_EQ(core.list().SelectedIP, "10.0.0.3");
    complete();
    EXPECT_EQ(core.list().SelectedServ, 2);
    core.settings().FilterParams = kFilterDM;
    core.DrawServs();
    EXPECT_EQ(core.list().SelectedServ, 1);
    core.settings().FilterParams = kFilterCTF;
    core.DrawServs();
    // The selected address is now hidden, so the selection falls to the one row left.
    EXPECT_EQ(core.list().SelectedServ, 0);
}

TEST_F(ViewTest, ArrowsStandRightOfTheSortedCaption) {
    struct Case {
        int column, clicks, ascX, descX;
    };
    // The sorted arrow stands a fixed distance right of its column's left edge, set per caption:
    // 27 for column 1 (166 + 27 = 193) but 18 for column 4 (341 + 18 = 359). The other is parked
    // at -9, left of the header. Clicks alternate, so a third one is ascending again.
    const Case cases[] = {{0, 1, 54, -9},  {0, 2, -9, 54},  {1, 1, 193, -9},
                          {2, 1, 281, -9}, {2, 2, -9, 281}, {3, 1, 324, -9},
                          {4, 1, 359, -9}, {5, 1, 475, -9}, {5, 3, 475, -9}};
    for (const auto& c : cases) {
        // Without this the second case would start from the mark the first one left, and its two
        // clicks would end on the wrong arrow.
        core.list().SortState.fill(MarkNone);
        for (int i = 0; i < c.clicks; ++i)
            core.hcTopServsSectionClick(c.column);
        EXPECT_EQ(rig.window.ascX, c.ascX) << c.column << " x" << c.clicks;
        EXPECT_EQ(rig.window.descX, c.descX) << c.column << " x" << c.clicks;
    }
    core.list().SortState.fill(MarkNone);
    // Clearing the marks moves nothing on screen until the arrows are updated.
    core.UpdateArrows();
    EXPECT_EQ(rig.window.ascX, -9);
    EXPECT_EQ(rig.window.descX, -9);
}

TEST_F(ViewTest, HeaderResizeMovesTheArrowAndTheColumns) {
    add("10.0.0.1", "host");
    core.hcTopServsSectionClick(2);
    core.hcTopServsSectionResize(0, 200); // the user dragged the first edge
    EXPECT_EQ(rig.window.ascX, 200 + 88 + 27);
    render();
    // The range is narrower than one advance, so it catches just the letter at 205; the "e"
    // follows at 212.
    EXPECT_EQ(textIn(rowTop(0), 205, 210), "k"); // the map "kel" now starts at 205

    // Without the master server the arrow still follows; the list waits.
    core.master().reset();
    core.hcTopServsSectionResize(1, 100);
    EXPECT_EQ(rig.window.ascX, 200 + 100 + 27);
    render();
    // The resize scheduled no draw, so the flush leaves the canvas as render() reset it.
    EXPECT_TRUE(rig.canvas.glyphs.empty());
}

TEST_F(ViewTest, NotificationOncePerEmptyToNonEmptyWhileShowMessageIsOn) {
    core.settings().ShowMessageOn = 1;
    core.DrawServs(); // the empty list before the first arms it
    EXPECT_TRUE(rig.desktop.sounds.empty());
    add("10.0.0.1", "^1Al^^pha", "orvek");
    ASSERT_EQ(rig.desktop.sounds, std::vector<std::string>{"Sound01"});
    ASSERT_EQ(rig.desktop.balloons.size(), 1u);
    EXPECT_EQ(rig.desktop.balloons[0].title, "Server detected");
    // The first caret is followed by another and stays as text; the second then forms a code with
    // "p", and both are dropped. That is how a name is read with colours on.
    EXPECT_EQ(rig.desktop.balloons[0].text, "Al^ha | orvek"); // codes stripped, not cleaned
    EXPECT_EQ(rig.desktop.balloons[0].seconds, 10);
    // The list was not empty before this record, so neither it nor the redraw after it gives a new
    // notice.
    add("10.0.0.2", "Beta", "osk");
    core.DrawServs();
    EXPECT_EQ(rig.desktop.balloons.size(), 1u);

    // Emptied by the filter and filled again: the balloon names the last row.
    core.settings().FilterParams = kFilterDM;
    core.DrawServs();
    core.settings().FilterParams = 0;
    core.DrawServs();
    ASSERT_EQ(rig.desktop.balloons.size(), 2u);
    EXPECT_EQ(rig.desktop.balloons[1].text, "Beta | osk");
    EXPECT_EQ(rig.desktop.sounds.size(), 2u);

    // While the box is off the list stays armed for the moment it is ticked.
    core.settings().ShowMessageOn = 0;
    core.settings().FilterParams = kFilterDM;
    core.DrawServs();
    core.settings().FilterParams = 0;
    core.DrawServs();
    core.DrawServs();
    EXPECT_EQ(rig.desktop.balloons.size(), 2u);
    core.settings().ShowMessageOn = 2; // only 1 counts as on
    core.DrawServs();
    EXPECT_EQ(rig.desktop.balloons.size(), 2u);
    core.settings().ShowMessageOn = 1;
    // The list was filled while the box was off, yet the notice comes now: it waits for a draw
    // with rows and the setting at 1, and is used up by that draw.
    core.DrawServs();
    EXPECT_EQ(rig.desktop.balloons.size(), 3u);
    core.DrawServs();
    EXPECT_EQ(rig.desktop.balloons.size(), 3u);
}

// Records of one read are drawn together, yet the notice still names the
// first server shown, and each reply of a later read finds its row drawn.
TEST_F(ViewTest, ARecordsReadIsDrawnOnceAndTheNoticeNamesItsFirstServer) {
    core.settings().ShowMessageOn = 1;
    core.DrawServs();
    // Joined into one string so that the three records arrive in a single read.
    rig.feed(Rig::record("10.0.0.1", "Alpha", "orvek", '0', '1', '8') +
             Rig::record("10.0.0.2", "Beta", "osk", '0', '1', '8') +
             Rig::record("10.0.0.3", "Gamma", "tarn", '0', '1', '8'));
    ASSERT_EQ(rig.desktop.balloons.size(), 1u);
    EXPECT_EQ(rig.desktop.balloons[0].text, "Alpha | orvek");
    // Every record of the read is in the shown list once the read is over.
    EXPECT_EQ(core.list().FilteredServs.size(), 3u);
    EXPECT_EQ(core.Caption, "Tirvane - 3 servers / 3 players.");
}

TEST_F(ViewTest, TenThousandRowsScrollToTheEndAndTakeAClick) {
    constexpr int kRows = 10000;
    std::string burst;
    for (int i = 0; i < kRows; ++i)
        burst += Rig::record(ipOf(i), "srv" + std::to_string(i), "m", '0', '1', '8');
    // Drawing inside the burst would cost one pass per record, so the number of presents is
    // compared before and after.
    const int presents = rig.canvas.presents;
    rig.feed(burst);
    ASSERT_EQ(core.list().FilteredServs.size(), size_t(kRows));
    EXPECT_EQ(rig.canvas.presents, presents); // nothing is drawn inside the burst
    render();
    EXPECT_EQ(rig.canvas.presents, presents + 1);
    EXPECT_EQ(rig.window.scrollMax, kRows - 1);

    core.sbScrollChange(9990);
    EXPECT_EQ(rig.window.scrollPos, 9990);
    render();
    for (int p = 0; p < 7; ++p)
        EXPECT_EQ(textIn(rowTop(p), kIpX, kPingX), ipOf(9990 + p));
    // Drawing costs the visible rows only: the clear and five cells for each of seven.
    EXPECT_EQ(rig.canvas.fills.size(), 1u + 7 * 5);

    // y = 45 is position 2, and with row 9990 on top that is row 9992. Leaving out the scroll
    // offset would select row 2.
    core.imServsMouseDown(1, 10, 45);
    EXPECT_EQ(core.list().SelectedServ, 9992);
    EXPECT_EQ(core.list().SelectedIP, ipOf(9992));
    render();
    for (const auto& f : fillsOfRow(2))
        EXPECT_EQ(f.colour, kSel);
    for (const auto& f : fillsOfRow(1))
        EXPECT_EQ(f.colour, kWhite);

    core.sbScrollChange(kRows - 1);
    render();
    EXPECT_EQ(textIn(rowTop(0), kIpX, kPingX), ipOf(kRows - 1));
    EXPECT_TRUE(glyphsIn(rowTop(1), 0, kAreaW).empty());
}

TEST_F(ViewTest, StatusTextLandsOnTopOfThePendingList) {
    add("10.0.0.1", "a");
    add("10.0.0.2", "b");
    rig.canvas.reset();
    const int presents = rig.canvas.presents;
    // The two records are still waiting to be drawn. The text call has to draw them first, or the
    // later flush would paint the list over the message.
    core.ServsTextOut(5, 5, "Error 10061", false);
    EXPECT_EQ(rig.canvas.presents, presents + 2); // the list, then the text
    ASSERT_FALSE(rig.canvas.fills.empty());
    const int lastFill = rig.canvas.fills.back().seq;
    std::string status;
    for (const auto& g : rig.canvas.glyphs)
        if (g.y == 5) {
            status += char(g.ch);
            EXPECT_GT(g.seq, lastFill);
            EXPECT_EQ(g.background, kWhite);
        }
    EXPECT_EQ(status, "Error 10061");
    EXPECT_EQ(textIn(rowTop(1), 0, kMapX), "b");
    render(); // nothing left to draw
    EXPECT_TRUE(rig.canvas.glyphs.empty());
    EXPECT_TRUE(rig.canvas.fills.empty());
}

TEST_F(ViewTest, ClearFromOutsideDropsThePendingList) {
    add("10.0.0.1", "a");
    rig.canvas.reset();
    core.ServsClear();
    core.ServsTextOut(5, 5, "Disconnected from ZelkBexil", false);
    // Starts from an empty canvas, so anything found afterwards would be the old list drawn over
    // the message.
    render();
    EXPECT_TRUE(rig.canvas.fills.empty());
    EXPECT_TRUE(rig.canvas.glyphs.empty());
}

TEST_F(ViewTest, HostileTextsDrawInsideTheArea) {
    std::string every;
    // Includes the zero byte, the control characters and the caret, so the texts hold each value a
    // received byte can have.
    for (int b = 0; b < 256; ++b)
        every += char(b);
    std::string huge;
    while (huge.size() < 60 * 1024)
        huge += "^1x^^" + every;
    for (uint8_t colours : {uint8_t(0), uint8_t(1)}) {
        core.settings().ColorsOn = colours;
        // The long text is tried as host name, address and load, since each column draws its text
        // by its own rules.
        showRows({serv("10.0.0.1", huge, 5, every.substr(0, 3)), serv(huge, every, 999, huge)});
        ASSERT_FALSE(rig.canvas.glyphs.empty());
        for (const auto& g : rig.canvas.glyphs) {
            EXPECT_GE(g.x, 0);
            EXPECT_LT(g.x, kAreaW);
        }
        // Each text stops at the edge: no more glyphs than fit across it.
        EXPECT_LE(rig.canvas.glyphs.size(), size_t(2 * kColumns * (kAreaW / kAdvance + 1)));
    }
}

} // namespace
