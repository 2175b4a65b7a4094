/*
 * Talks to the X server as an outside client, next to the program under test. Queries read window
 * properties and walk the window tree from the root; actions are either client messages, which a
 * window manager or program may act on later, or XTest events, which the server treats as real
 * input. Actions are flushed but not waited for, so callers poll for the effect, as with
 * activate() followed by has_focus().
 */
#include "support/x11.hpp"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <stdexcept>

namespace kal::test {
namespace {

// One property as raw items; empty when missing.
template <class T>
std::vector<T> property(Display* d, Window w, Atom name, Atom type) {
  Atom actual = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::vector<T> out;
  // The length is in 32-bit units, so at most 256 KiB is read. A property of another type comes
  // back with a count of 0 and gives an empty result.
  if (XGetWindowProperty(d, w, name, 0, 1 << 16, False, type, &actual, &format, &count, &after, &data) !=
          Success ||
      !data) {
    return out;
  }
  // Xlib hands over format 32 items as longs, whatever their size: on a 64-bit system three atoms
  // take 24 bytes, not 12. Format 16 is not read and gives an empty result.
  if (format == 32) {
    auto* items = reinterpret_cast<unsigned long*>(data);
    for (unsigned long i = 0; i < count; ++i) out.push_back(static_cast<T>(items[i]));
  } else if (format == 8) {
    for (unsigned long i = 0; i < count; ++i) out.push_back(static_cast<T>(data[i]));
  }
  XFree(data);
  return out;
}

std::string title_of(Display* d, Window w, Atom net_name, Atom utf8) {
  auto name = property<char>(d, w, net_name, utf8);
  // The older property is Latin-1, not UTF-8, so through this fallback a title with accents does
  // not equal its UTF-8 form.
  if (name.empty()) name = property<char>(d, w, XA_WM_NAME, XA_STRING);
  return std::string(name.begin(), name.end());
}

// Visits a window before its children, so an outer match precedes the ones inside it. The title
// must match exactly, and an empty one matches windows without a title. A window that vanished
// meanwhile ends its branch.
void collect(Display* d, Window w, Atom net_name, Atom utf8, const std::string& title, std::vector<unsigned long>& out) {
  if (title_of(d, w, net_name, utf8) == title) out.push_back(w);
  Window root = 0, parent = 0;
  Window* children = nullptr;
  unsigned int n = 0;
  if (!XQueryTree(d, w, &root, &parent, &children, &n)) return;
  for (unsigned int i = 0; i < n; ++i) collect(d, children[i], net_name, utf8, title, out);
  if (children) XFree(children);
}

// Xlib's default handler ends the process on an error. This one serves all connections of the
// process, and failures then show only in what the calls return.
int ignore_errors(Display*, XErrorEvent*) { return 0; }

}  // namespace

X11Display::X11Display(const std::string& display) {
  display_ = XOpenDisplay(display.c_str());
  if (!display_) throw std::runtime_error("cannot open display " + display);
  // Windows may vanish between a query and its use.
  XSetErrorHandler(ignore_errors);
}

X11Display::~X11Display() {
  if (display_) XCloseDisplay(display_);
}

unsigned long X11Display::atom(const char* name) {
  return XInternAtom(display_, name, False);
}

bool X11Display::window_manager_running() {
  const auto check = property<Window>(display_, DefaultRootWindow(display_), atom("_NET_SUPPORTING_WM_CHECK"),
                                      XA_WINDOW);
  return !check.empty() && check[0] != 0;
}

std::vector<unsigned long> X11Display::windows_titled(const std::string& title) {
  std::vector<unsigned long> out;
  collect(display_, DefaultRootWindow(display_), atom("_NET_WM_NAME"), atom("UTF8_STRING"), title, out);
  return out;
}

std::optional<unsigned long> X11Display::window_titled(const std::string& title) {
  const auto all = windows_titled(title);
  if (all.empty()) return std::nullopt;
  return all.front();
}

std::string X11Display::wm_state(unsigned long window) {
  const Atom state = atom("WM_STATE");
  // The property's type is the WM_STATE atom too, hence the same atom twice. The state is its
  // first item.
  const auto v = property<long>(display_, window, state, state);
  if (v.empty()) return "";
  switch (v[0]) {
    case NormalState: return "normal";
    case IconicState: return "iconic";
    case WithdrawnState: return "withdrawn";
    default: return "other";
  }
}

std::vector<std::string> X11Display::net_wm_state(unsigned long window) {
  std::vector<std::string> out;
  for (Atom a : property<Atom>(display_, window, atom("_NET_WM_STATE"), XA_ATOM)) {
    if (char* name = XGetAtomName(display_, a)) {
      out.emplace_back(name);
      XFree(name);
    }
  }
  return out;
}

void X11Display::activate(unsigned long window) {
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = window;
  e.xclient.message_type = atom("_NET_ACTIVE_WINDOW");
  e.xclient.format = 32;
  e.xclient.data.l[0] = 2;  // from a pager
  e.xclient.data.l[1] = CurrentTime;
  // Sent to the root with the substructure masks, which is where a window manager listens; the
  // target window is named only inside the event.
  XSendEvent(display_, DefaultRootWindow(display_), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
  XFlush(display_);
}

void X11Display::request_close(unsigned long window) {
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = window;
  e.xclient.message_type = atom("WM_PROTOCOLS");
  e.xclient.format = 32;
  e.xclient.data.l[0] = static_cast<long>(atom("WM_DELETE_WINDOW"));
  e.xclient.data.l[1] = CurrentTime;
  // With an empty event mask the message goes straight to the client that created the window,
  // which may still decline to close.
  XSendEvent(display_, window, False, NoEventMask, &e);
  XFlush(display_);
}

void X11Display::pointer_move(int x, int y) {
  // The last argument of the XTest calls is a delay in milliseconds; CurrentTime is 0, so there is
  // none.
  XTestFakeMotionEvent(display_, -1, x, y, CurrentTime);
  XFlush(display_);
}

void X11Display::pointer_button(bool down) {
  XTestFakeButtonEvent(display_, 1, down ? True : False, CurrentTime);
  XFlush(display_);
}

void X11Display::pointer_click(unsigned button) {
  XTestFakeButtonEvent(display_, button, True, CurrentTime);
  XTestFakeButtonEvent(display_, button, False, CurrentTime);
  XFlush(display_);
}

// All names are resolved before the first press, so an unknown one throws with no key left held.
// {"Control_L", "l"} gives Control down, l down, l up, Control up. Shift is never added: "A"
// presses the same key as "a".
void X11Display::key_combo(const std::vector<std::string>& keysyms) {
  std::vector<KeyCode> codes;
  for (const std::string& name : keysyms) {
    const KeySym sym = XStringToKeysym(name.c_str());
    const KeyCode code = sym == NoSymbol ? 0 : XKeysymToKeycode(display_, sym);
    if (code == 0) throw std::runtime_error("no key for " + name);
    codes.push_back(code);
  }
  for (KeyCode c : codes) XTestFakeKeyEvent(display_, c, True, CurrentTime);
  for (auto c = codes.rbegin(); c != codes.rend(); ++c) XTestFakeKeyEvent(display_, *c, False, CurrentTime);
  XFlush(display_);
}

bool X11Display::has_focus(unsigned long window) {
  Window focus = 0;
  int revert = 0;
  XGetInputFocus(display_, &focus, &revert);
  // The focus often sits on a child of the window asked about, so the search climbs through the
  // parents until it matches or reaches a top-level window. None and PointerRoot are not windows.
  for (int depth = 0; focus != 0 && focus != PointerRoot && depth < 64; ++depth) {
    if (focus == window) return true;
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display_, focus, &root, &parent, &children, &count)) return false;
    if (children) XFree(children);
    if (parent == root) return false;
    focus = parent;
  }
  return false;
}

void X11Display::type_text(const std::string& text) {
  const KeyCode shift = XKeysymToKeycode(display_, XStringToKeysym("Shift_L"));
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    // Bytes of multi-byte UTF-8 characters are 0x80 or more and are refused; so are tab and
    // newline, so Return goes through key_combo().
    if (c < 0x20 || c > 0x7e) throw std::runtime_error("type_text types printable ASCII only");
    // Latin-1 keysyms are the characters' codes.
    const auto sym = static_cast<KeySym>(c);
    const KeyCode code = XKeysymToKeycode(display_, sym);
    if (code == 0) throw std::runtime_error(std::string("no key for ") + ch);
    // Shift is needed when the key's plain level gives another symbol: for 'A' (0x41) that level
    // is 'a' (0x61), so Shift is held.
    const bool shifted = XkbKeycodeToKeysym(display_, code, 0, 0) != sym;
    if (shifted) XTestFakeKeyEvent(display_, shift, True, CurrentTime);
    XTestFakeKeyEvent(display_, code, True, CurrentTime);
    XTestFakeKeyEvent(display_, code, False, CurrentTime);
    if (shifted) XTestFakeKeyEvent(display_, shift, False, CurrentTime);
  }
  XFlush(display_);
}

}  // namespace kal::test
