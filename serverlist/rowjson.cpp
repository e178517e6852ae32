/*
 * Rows are built by appending to one string the caller owns, so a row can be written alone or
 * inside an array. Text is escaped and converted to UTF-8 byte by byte, while numbers go in bare.
 * A row ends without a separator, which the caller adds.
 */
#include "serverlist/rowjson.h"

#include "platform/cp1251.h"

namespace bexil {

void appendJsonText(std::string& out, const std::string& cp1251) {
    static const char hex[] = "0123456789abcdef";
    out += '"';
    // Unsigned, so that bytes from 0x80 up fail the control-character test below and reach the
    // conversion.
    for (const unsigned char b : cp1251) {
        if (b >= 0x20 && b < 0x80) {
            if (b == '"' || b == '\\') out += '\\';
            out += char(b);
            continue;
        }
        switch (b) {
        case '\b':
            out += "\\b";
            continue;
        case '\t':
            out += "\\t";
            continue;
        case '\n':
            out += "\\n";
            continue;
        case '\f':
            out += "\\f";
            continue;
        case '\r':
            out += "\\r";
            continue;
        default:
            break;
        }
        if (b < 0x20) {
            out += "\\u00";
            out += hex[b >> 4];
            out += hex[b & 15];
            continue;
        }
        // Every byte of the code page is a character of the first plane.
        appendUtf8(out, cp1251Char(b));
    }
    out += '"';
}

void appendJsonRow(std::string& out, const TServ& s) {
    auto key = [&](const char* name) {
        out += "        \"";
        out += name;
        out += "\": ";
    };
    out += "    {\n";
    key("hostname");
    // Only the host name loses its colour codes here; the other texts go out as stored.
    appendJsonText(out, cleanstr(s.HostName));
    out += ",\n";
    key("ip");
    appendJsonText(out, s.IP);
    out += ",\n";
    key("load");
    appendJsonText(out, s.Load);
    out += ",\n";
    key("map");
    appendJsonText(out, s.Map);
    out += ",\n";
    key("max_players");
    out += std::to_string(loadMaxPlayers(s.Load));
    out += ",\n";
    key("ping");
    out += s.Ping < 0 ? std::string("null") : std::to_string(s.Ping);
    out += ",\n";
    key("ping_us");
    // Null when either value is negative, so it is never a number beside a null ping.
    out += s.Ping < 0 || s.PingUs < 0 ? std::string("null") : std::to_string(s.PingUs);
    out += ",\n";
    key("players");
    out += std::to_string(loadPlayers(s.Load));
    out += ",\n";
    key("type");
    appendJsonText(out, s.GameType);
    out += "\n    }";
}

std::string rowsJson(const std::vector<TServ>& rows) {
    std::string out = "[\n";
    for (size_t i = 0; i < rows.size(); ++i) {
        appendJsonRow(out, rows[i]);
        // JSON allows no comma after the last row; without rows the brackets stand on adjacent
        // lines.
        out += i + 1 < rows.size() ? ",\n" : "\n";
    }
    out += "]\n";
    return out;
}

} // namespace bexil
