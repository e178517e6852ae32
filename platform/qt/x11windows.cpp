/*
 * Answers whether some window on the X server has a given title and one of the given class names,
 * both compared without regard to case. exists takes a connection, looks up the atoms, and on each
 * screen gathers the candidate windows and checks their properties. Requests are sent in batches
 * before their replies are read, so a batch costs about one round trip instead of one per window.
 * A reply that fails, such as for a window just closed, counts as a missing property or an empty
 * list. Without an X connection the answer is false.
 */
#include "platform/qt/x11windows.h"

#include <QByteArray>
#include <QGuiApplication>
#include <QString>
#include <QStringDecoder>
#include <QStringList>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>

namespace bexil {

namespace {

// In 32-bit units; titles and class names are far shorter.
constexpr uint32_t kMaxPropertyWords = 1u << 16;
// A window list holds 32-bit ids; data in another format could not be read as such.
constexpr uint8_t kWindowListFormat = 32;

// xcb hands out replies from malloc, so they go back through free rather than delete.
struct FreeReply {
    void operator()(void* p) const { std::free(p); }
};
template <typename T> using Reply = std::unique_ptr<T, FreeReply>;

// Errors are taken with the reply: on Qt's connection they would otherwise
// reach Qt's event handler, and a window may well vanish while we ask.
template <typename T, typename Cookie, typename F>
Reply<T> takeReply(xcb_connection_t* c, Cookie cookie, F replyFunction) {
    xcb_generic_error_t* error = nullptr;
    Reply<T> r(replyFunction(c, cookie, &error));
    // The error stays null on success, and free accepts that; the caller sees a failure as a null
    // reply.
    std::free(error);
    return r;
}

// Qt's connection is borrowed, our own is closed after the question.
class Connection {
  public:
    Connection() {
        if (qGuiApp) {
            if (auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>())
                conn_ = x11->connection();
        }
        if (conn_) return;
        const char* display = std::getenv("DISPLAY");
        // With no display named no connection is tried; get() then stays null, which exists takes
        // as no X server.
        if (!display || !*display) return;
        conn_ = xcb_connect(nullptr, nullptr);
        own_ = true;
        // xcb_connect returns an object even when it fails, so the error is asked for separately,
        // and that object too must be disconnected.
        if (xcb_connection_has_error(conn_)) close();
    }
    ~Connection() { close(); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    xcb_connection_t* get() const { return conn_; }

  private:
    void close() {
        if (own_ && conn_) xcb_disconnect(conn_);
        conn_ = nullptr;
        own_ = false;
    }
    xcb_connection_t* conn_ = nullptr;
    bool own_ = false;
};

struct Atoms {
    xcb_atom_t clientList = XCB_ATOM_NONE;
    xcb_atom_t netWmName = XCB_ATOM_NONE;
    xcb_atom_t utf8String = XCB_ATOM_NONE;
};

// Atoms nobody made are NONE: then no window has such a property either.
Atoms internAtoms(xcb_connection_t* c) {
    const auto ask = [c](const char* name) {
        // The 1 means only if it exists, so asking does not create atoms on the server.
        return xcb_intern_atom(c, 1, uint16_t(std::strlen(name)), name);
    };
    const auto take = [c](xcb_intern_atom_cookie_t cookie) {
        const auto r = takeReply<xcb_intern_atom_reply_t>(c, cookie, xcb_intern_atom_reply);
        return r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
    };
    // All three are asked before the first is taken, so they share one round trip.
    const auto clientList = ask("_NET_CLIENT_LIST");
    const auto netWmName = ask("_NET_WM_NAME");
    const auto utf8String = ask("UTF8_STRING");
    return {take(clientList), take(netWmName), take(utf8String)};
}

struct Property {
    xcb_atom_t type = XCB_ATOM_NONE;
    uint8_t format = 0;
    QByteArray bytes;
};

xcb_get_property_cookie_t askProperty(xcb_connection_t* c, xcb_window_t w, xcb_atom_t atom) {
    // Reads from offset 0 without deleting the property, whatever its type.
    return xcb_get_property(c, 0, w, atom, XCB_GET_PROPERTY_TYPE_ANY, 0, kMaxPropertyWords);
}

std::optional<Property> takeProperty(xcb_connection_t* c, xcb_get_property_cookie_t cookie) {
    const auto r = takeReply<xcb_get_property_reply_t>(c, cookie, xcb_get_property_reply);
    // Type NONE is how the server says the window lacks the property.
    if (!r || r->type == XCB_ATOM_NONE) return std::nullopt;
    const auto* data = static_cast<const char*>(xcb_get_property_value(r.get()));
    // The bytes are copied because the reply is freed on return; the length is in bytes whatever
    // the format.
    return Property{r->type, r->format, QByteArray(data, xcb_get_property_value_length(r.get()))};
}

std::vector<xcb_window_t> childrenOf(xcb_connection_t* c, xcb_query_tree_cookie_t cookie) {
    const auto r = takeReply<xcb_query_tree_reply_t>(c, cookie, xcb_query_tree_reply);
    if (!r) return {};
    const xcb_window_t* kids = xcb_query_tree_children(r.get());
    return {kids, kids + xcb_query_tree_children_length(r.get())};
}

// The window manager's list of managed windows when it keeps one; else the
// root's children and theirs, where a manager put each in a frame.
std::vector<xcb_window_t> topLevelWindows(xcb_connection_t* c, xcb_window_t root,
                                          const Atoms& atoms) {
    if (atoms.clientList != XCB_ATOM_NONE) {
        const auto list = takeProperty(c, askProperty(c, root, atoms.clientList));
        if (list && list->type == XCB_ATOM_WINDOW && list->format == kWindowListFormat) {
            const auto* ids = reinterpret_cast<const xcb_window_t*>(list->bytes.constData());
            // Ids take 4 bytes each: 12 bytes give 3 windows.
            return {ids, ids + list->bytes.size() / sizeof(xcb_window_t)};
        }
    }
    // Both levels are kept, since a client may sit directly under the root or inside a frame.
    std::vector<xcb_window_t> windows = childrenOf(c, xcb_query_tree(c, root));
    std::vector<xcb_query_tree_cookie_t> cookies;
    cookies.reserve(windows.size());
    for (const xcb_window_t w : windows)
        cookies.push_back(xcb_query_tree(c, w));
    for (const auto cookie : cookies) {
        const auto kids = childrenOf(c, cookie);
        windows.insert(windows.end(), kids.begin(), kids.end());
    }
    return windows;
}

// STRING is Latin-1; others (COMPOUND_TEXT, or a type a program made up)
// are taken as UTF-8 when they are valid UTF-8.
QString decode(xcb_atom_t type, const QByteArray& bytes, const Atoms& atoms) {
    if (type == XCB_ATOM_STRING) return QString::fromLatin1(bytes);
    // takeProperty lets no NONE type through, so this cannot match by accident when the atom is
    // missing.
    if (type == atoms.utf8String) return QString::fromUtf8(bytes);
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString text = utf8(bytes);
    return utf8.hasError() ? QString::fromLatin1(bytes) : text;
}

struct Wanted {
    QString title;
    QStringList classes;
    bool matchesClass(const QString& name) const {
        return classes.contains(name, Qt::CaseInsensitive);
    }
};

struct Questions {
    xcb_get_property_cookie_t wmClass;
    std::optional<xcb_get_property_cookie_t> netWmName;
    xcb_get_property_cookie_t wmName;
};

bool isGameWindow(xcb_connection_t* c, const Questions& q, const Atoms& atoms,
                  const Wanted& wanted) {
    // The window's replies are all taken before the first return, so none is left behind.
    const auto wmClass = takeProperty(c, q.wmClass);
    auto title = q.netWmName ? takeProperty(c, *q.netWmName) : std::nullopt;
    const auto wmName = takeProperty(c, q.wmName);
    // WM_NAME stands in when _NET_WM_NAME is missing, not when it is merely empty.
    if (!title) title = wmName;
    if (!wmClass || !title) return false;
    if (decode(title->type, title->bytes, atoms).compare(wanted.title, Qt::CaseInsensitive) != 0)
        return false;
    // Instance, then class, each ended by a NUL.
    const QList<QByteArray> names = wmClass->bytes.split('\0');
    // A WM_CLASS of game NUL Game NUL splits into game, Game and an empty piece; the bound of two
    // keeps that last piece out.
    for (qsizetype i = 0; i < names.size() && i < 2; ++i) {
        if (wanted.matchesClass(decode(wmClass->type, names[i], atoms))) return true;
    }
    return false;
}

bool anyGameWindow(xcb_connection_t* c, const std::vector<xcb_window_t>& windows,
                   const Atoms& atoms, const Wanted& wanted) {
    std::vector<Questions> questions;
    questions.reserve(windows.size());
    for (const xcb_window_t w : windows) {
        Questions q{askProperty(c, w, XCB_ATOM_WM_CLASS), std::nullopt,
                    askProperty(c, w, XCB_ATOM_WM_NAME)};
        if (atoms.netWmName != XCB_ATOM_NONE) q.netWmName = askProperty(c, w, atoms.netWmName);
        questions.push_back(q);
    }
    // Every reply is taken, also after a match, so none is left queued on
    // a connection that may be Qt's.
    bool found = false;
    // The call stands left of the ||, as found on the left would skip it after a match.
    for (const Questions& q : questions)
        found = isGameWindow(c, q, atoms, wanted) || found;
    return found;
}

} // namespace

bool X11Windows::exists(const std::string& title, const std::vector<std::string>& classNames) {
    const Connection conn;
    xcb_connection_t* c = conn.get();
    if (!c) return false;
    Wanted wanted{QString::fromUtf8(title), {}};
    for (const std::string& name : classNames)
        wanted.classes << QString::fromUtf8(name);
    const Atoms atoms = internAtoms(c);
    bool found = false;
    // An X server can have several screens, each with its own root window.
    for (auto it = xcb_setup_roots_iterator(xcb_get_setup(c)); it.rem; xcb_screen_next(&it)) {
        const auto windows = topLevelWindows(c, it.data->root, atoms);
        found = anyGameWindow(c, windows, atoms, wanted) || found;
    }
    return found;
}

} // namespace bexil
