#include "av/devices/Screen.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xfixes.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif
#include <mutex>
#include <set>

namespace melno::devices {
namespace {

// X reports protocol errors (a window that vanished between two calls) through one process-wide
// handler, which by default exits. Ours records errors on our own connections and hands the rest
// to whichever handler was installed before.
std::mutex s_errorMutex;
std::set<Display*> s_ourDisplays;
std::set<Display*> s_failedDisplays;
XErrorHandler s_previousHandler = nullptr;

int OnXError(Display* display, XErrorEvent* event) {
  {
    std::lock_guard lock(s_errorMutex);
    if (s_ourDisplays.count(display)) {
      s_failedDisplays.insert(display);
      return 0;
    }
  }
  return s_previousHandler ? s_previousHandler(display, event) : 0;
}

void RegisterDisplay(Display* display) {
  std::lock_guard lock(s_errorMutex);
  static bool installed = false;
  if (!installed) {
    XInitThreads();
    s_previousHandler = XSetErrorHandler(OnXError);
    installed = true;
  }
  s_ourDisplays.insert(display);
}

void UnregisterDisplay(Display* display) {
  std::lock_guard lock(s_errorMutex);
  s_ourDisplays.erase(display);
  s_failedDisplays.erase(display);
}

// Syncs and reports whether any request since the last call failed.
bool TakeError(Display* display) {
  XSync(display, False);
  std::lock_guard lock(s_errorMutex);
  return s_failedDisplays.erase(display) > 0;
}

int ShiftOf(unsigned long mask) {
  int shift = 0;
  while (mask && !(mask & 1)) {
    mask >>= 1;
    ++shift;
  }
  return shift;
}

// A picture of width x height packed B,G,R pixels being filled; its rows lie top-down or
// bottom-up in memory.
struct Picture {
  std::uint8_t* data;
  int width, height;
  bool bottomUp;
  std::uint8_t* Row(int y) const {
    return data + std::size_t(bottomUp ? height - 1 - y : y) * std::size_t(width) * 3;
  }
};

// One row of 32-bit B,G,R,x pixels to 24-bit B,G,R. Four bytes are moved per pixel, the fourth
// overwritten by the next pixel; the last pixel of the row takes three, so nothing is written past
// the row.
void PackRow(const std::uint8_t* in, std::uint8_t* out, int width) {
  int col = 0;
  for (; col + 1 < width; ++col, in += 4, out += 3) std::memcpy(out, in, 4);
  if (col < width) {
    out[0] = in[0];
    out[1] = in[1];
    out[2] = in[2];
  }
}

#if defined(__x86_64__) || defined(__i386__)
#pragma GCC push_options
#pragma GCC target("ssse3")
// The same with SSSE3: four pixels per shuffle, each 16-byte store ending inside the row.
void PackRowSsse3(const std::uint8_t* in, std::uint8_t* out, int width) {
  const __m128i drop = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
  int col = 0;
  for (; col + 6 <= width; col += 4, in += 16, out += 12)
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                     _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in)), drop));
  PackRow(in, out, width - col);
}
#pragma GCC pop_options

auto PackRowKernel() {
  static const auto kernel = __builtin_cpu_supports("ssse3") ? PackRowSsse3 : PackRow;
  return kernel;
}
#else
auto PackRowKernel() { return PackRow; }
#endif

// Copies `image` (w x h, top-down) to position (x, y) of `picture`.
void CopyImage(const XImage* image, int x, int y, const Picture& picture) {
  const int rs = ShiftOf(image->red_mask), gs = ShiftOf(image->green_mask), bs = ShiftOf(image->blue_mask);
  const bool fast = image->bits_per_pixel == 32 && image->red_mask == 0xff0000 &&
                    image->green_mask == 0xff00 && image->blue_mask == 0xff && image->byte_order == LSBFirst;
  const auto pack = PackRowKernel();
  for (int row = 0; row < image->height; ++row) {
    std::uint8_t* out = picture.Row(y + row) + std::size_t(x) * 3;
    if (fast) {
      pack(reinterpret_cast<const std::uint8_t*>(image->data) + std::size_t(row) * image->bytes_per_line, out,
           image->width);
    } else {
      for (int col = 0; col < image->width; ++col, out += 3) {
        unsigned long pixel = XGetPixel(const_cast<XImage*>(image), col, row);
        out[0] = std::uint8_t((pixel & image->blue_mask) >> bs);
        out[1] = std::uint8_t((pixel & image->green_mask) >> gs);
        out[2] = std::uint8_t((pixel & image->red_mask) >> rs);
      }
    }
  }
}

}  // namespace

struct Screen::State {
  Display* display = nullptr;
  Window root = 0;
  bool hasShm = false;
  bool hasFixes = false;
  Atom netWmPid = 0, netWmName = 0, utf8 = 0;
  XImage* sharedImage = nullptr;
  XShmSegmentInfo segment{};
};

namespace {
// The shared-memory image of the last grab size, kept between frames; made again when the size
// changes. Null when shared memory is not available.
XImage* SharedImage(Screen::State& state, int width, int height);
void ReleaseSharedImage(Screen::State& state);
}  // namespace

Screen::Screen(std::unique_ptr<State> state) : m_state(std::move(state)) {}

Screen::~Screen() {
  ReleaseSharedImage(*m_state);
  UnregisterDisplay(m_state->display);
  XCloseDisplay(m_state->display);
}

std::unique_ptr<Screen> Screen::Connect(const char* displayName, DeviceError* error) {
  XInitThreads();
  // Opening a display looks up the X authority file by libXau's XauFileName, which builds the
  // file's name in a static buffer of its own: the capture thread and the thread that asks the
  // frame size open displays at the same moment, so the openings take turns.
  static std::mutex s_openMutex;
  Display* display = nullptr;
  {
    std::lock_guard lock(s_openMutex);
    display = XOpenDisplay(displayName);
  }
  if (!display) {
    if (error) *error = DeviceError::Unavailable;
    return nullptr;
  }
  RegisterDisplay(display);
  auto state = std::make_unique<State>();
  state->display = display;
  state->root = DefaultRootWindow(display);
  state->hasShm = XShmQueryExtension(display);
  int eventBase, errorBase;
  state->hasFixes = XFixesQueryExtension(display, &eventBase, &errorBase);
  state->netWmPid = XInternAtom(display, "_NET_WM_PID", False);
  state->netWmName = XInternAtom(display, "_NET_WM_NAME", False);
  state->utf8 = XInternAtom(display, "UTF8_STRING", False);
  if (error) *error = DeviceError::Ok;
  return std::unique_ptr<Screen>(new Screen(std::move(state)));
}

int Screen::Width() const { return DisplayWidth(m_state->display, DefaultScreen(m_state->display)); }
int Screen::Height() const { return DisplayHeight(m_state->display, DefaultScreen(m_state->display)); }

ScreenRect Screen::WorkArea() {
  ScreenRect screen{0, 0, Width(), Height()};
  Display* display = m_state->display;
  Atom workArea = XInternAtom(display, "_NET_WORKAREA", True);
  if (workArea == None) return screen;
  Atom type;
  int format;
  unsigned long items, after;
  unsigned char* data = nullptr;
  ScreenRect area = screen;
  TakeError(display);
  if (XGetWindowProperty(display, m_state->root, workArea, 0, 4, False, XA_CARDINAL, &type, &format, &items, &after,
                         &data) == Success && data) {
    if (format == 32 && items >= 4) {
      const auto* values = reinterpret_cast<const unsigned long*>(data);
      area = ScreenRect{int(values[0]), int(values[1]), int(values[0] + values[2]), int(values[1] + values[3])};
    }
    XFree(data);
  }
  TakeError(display);
  area.left = std::max(area.left, 0);
  area.top = std::max(area.top, 0);
  area.right = std::min(area.right, screen.right);
  area.bottom = std::min(area.bottom, screen.bottom);
  return area.Width() > 0 && area.Height() > 0 ? area : screen;
}

namespace {

// Grabs the part of (x, y, w, h) of `drawable` that lies inside `visible` (in the drawable's
// coordinates) into `out` (w x h, in `order`) at the matching place; the rest is black. The root
// window is read through shared memory when the server offers it.
bool GrabClipped(Screen::State& state, Drawable drawable, int x, int y, int w, int h, const ScreenRect& visible,
                 RowOrder order, std::vector<std::uint8_t>& out) {
  Display* display = state.display;
  int left = std::max(x, visible.left), top = std::max(y, visible.top);
  int right = std::min(x + w, visible.right), bottom = std::min(y + h, visible.bottom);
  const std::size_t bytes = std::size_t(w) * std::size_t(h) * 3;
  // A grab that covers the whole picture writes every byte: no need to blacken it first.
  if (left == x && top == y && right == x + w && bottom == y + h)
    out.resize(bytes);
  else
    out.assign(bytes, 0);
  if (right <= left || bottom <= top) return true;  // nothing visible: all black
  int gw = right - left, gh = bottom - top;
  const Picture picture{out.data(), w, h, order == RowOrder::BottomUp};
  if (drawable == state.root) {
    if (XImage* shared = SharedImage(state, gw, gh)) {
      if (XShmGetImage(display, drawable, shared, left, top, AllPlanes)) {
        CopyImage(shared, left - x, top - y, picture);
        return true;
      }
    }
  }
  XImage* image = XGetImage(display, drawable, left, top, unsigned(gw), unsigned(gh), AllPlanes, ZPixmap);
  if (!image) return false;
  CopyImage(image, left - x, top - y, picture);
  XDestroyImage(image);
  return true;
}

// Blends the cursor into the picture whose top-left corner is at (originX, originY) of the root
// window.
void DrawCursor(Display* display, int originX, int originY, const Picture& picture) {
  const int width = picture.width, height = picture.height;
  XFixesCursorImage* cursor = XFixesGetCursorImage(display);
  if (!cursor) return;
  int x0 = cursor->x - cursor->xhot - originX;
  int y0 = cursor->y - cursor->yhot - originY;
  for (int cy = 0; cy < cursor->height; ++cy) {
    int y = y0 + cy;
    if (y < 0 || y >= height) continue;
    for (int cx = 0; cx < cursor->width; ++cx) {
      int x = x0 + cx;
      if (x < 0 || x >= width) continue;
      // Premultiplied ARGB in the low 32 bits.
      unsigned long argb = cursor->pixels[cy * cursor->width + cx];
      unsigned alpha = (argb >> 24) & 0xff;
      if (alpha == 0) continue;
      std::uint8_t* out = picture.Row(y) + std::size_t(x) * 3;
      unsigned source[3] = {unsigned(argb & 0xff), unsigned((argb >> 8) & 0xff), unsigned((argb >> 16) & 0xff)};
      for (int c = 0; c < 3; ++c) out[c] = std::uint8_t(std::min(255u, source[c] + out[c] * (255 - alpha) / 255));
    }
  }
  XFree(cursor);
}

}  // namespace

namespace {

void ReleaseSharedImage(Screen::State& state) {
  if (!state.sharedImage) return;
  XShmDetach(state.display, &state.segment);
  XSync(state.display, False);
  shmdt(state.segment.shmaddr);
  state.sharedImage->data = nullptr;
  XDestroyImage(state.sharedImage);
  state.sharedImage = nullptr;
  state.segment = XShmSegmentInfo{};
}

XImage* SharedImage(Screen::State& state, int width, int height) {
  if (!state.hasShm) return nullptr;
  if (state.sharedImage && state.sharedImage->width == width && state.sharedImage->height == height) {
    return state.sharedImage;
  }
  ReleaseSharedImage(state);
  Display* display = state.display;
  int screen = DefaultScreen(display);
  // The image keeps a pointer to its segment record: it lives in the state, not on the stack.
  XShmSegmentInfo& segment = state.segment;
  segment = XShmSegmentInfo{};
  XImage* image = XShmCreateImage(display, DefaultVisual(display, screen), unsigned(DefaultDepth(display, screen)),
                                  ZPixmap, nullptr, &segment, unsigned(width), unsigned(height));
  if (!image) {
    state.hasShm = false;
    return nullptr;
  }
  segment.shmid = shmget(IPC_PRIVATE, std::size_t(image->bytes_per_line) * image->height, IPC_CREAT | 0600);
  void* address = segment.shmid >= 0 ? shmat(segment.shmid, nullptr, 0) : reinterpret_cast<void*>(-1);
  bool attached = false;
  if (address != reinterpret_cast<void*>(-1)) {
    segment.shmaddr = image->data = static_cast<char*>(address);
    segment.readOnly = False;
    attached = XShmAttach(display, &segment) && !TakeError(display);
  }
  if (segment.shmid >= 0) shmctl(segment.shmid, IPC_RMID, nullptr);  // freed once both sides detach
  if (!attached) {
    if (address != reinterpret_cast<void*>(-1)) shmdt(address);
    image->data = nullptr;
    XDestroyImage(image);
    segment = XShmSegmentInfo{};
    state.hasShm = false;  // the server cannot share memory with us (another host, a container)
    return nullptr;
  }
  state.sharedImage = image;
  return image;
}

}  // namespace

DeviceError Screen::GrabScreen(const ScreenRect& area, CursorDrawing cursor, RowOrder order,
                               std::vector<std::uint8_t>& out) {
  int w = area.Width(), h = area.Height();
  if (w <= 0 || h <= 0) return DeviceError::InvalidArgument;
  Display* display = m_state->display;
  TakeError(display);
  bool grabbed = GrabClipped(*m_state, m_state->root, area.left, area.top, w, h, ScreenRect{0, 0, Width(), Height()},
                             order, out);
  if (TakeError(display) || !grabbed) return DeviceError::GrabFailed;
  if (cursor == CursorDrawing::Draw && m_state->hasFixes)
    DrawCursor(display, area.left, area.top, Picture{out.data(), w, h, order == RowOrder::BottomUp});
  return DeviceError::Ok;
}

DeviceError Screen::WindowSize(WindowId window, int& width, int& height) {
  if (window == 0) return DeviceError::InvalidArgument;
  Display* display = m_state->display;
  TakeError(display);
  XWindowAttributes attributes{};
  Status ok = XGetWindowAttributes(display, Window(window), &attributes);
  if (TakeError(display) || !ok) return DeviceError::NotFound;
  width = attributes.width;
  height = attributes.height;
  return DeviceError::Ok;
}

DeviceError Screen::GrabWindow(WindowId window, int width, int height, CursorDrawing cursor, RowOrder order,
                               std::vector<std::uint8_t>& out) {
  if (window == 0 || width <= 0 || height <= 0) return DeviceError::InvalidArgument;
  int currentWidth = 0, currentHeight = 0;
  if (DeviceError e = WindowSize(window, currentWidth, currentHeight); e != DeviceError::Ok) return e;
  Display* display = m_state->display;
  // An X window is its client area; the window manager's frame, if any, is its parent. Only the
  // part on the screen can be read; the part beyond it stays black.
  int originX = 0, originY = 0;
  Window child;
  XTranslateCoordinates(display, Window(window), m_state->root, 0, 0, &originX, &originY, &child);
  if (TakeError(display)) return DeviceError::GrabFailed;
  ScreenRect visible{std::max(0, -originX), std::max(0, -originY), std::min(currentWidth, Width() - originX),
                     std::min(currentHeight, Height() - originY)};
  bool grabbed = GrabClipped(*m_state, Window(window), 0, 0, width, height, visible, order, out);
  if (TakeError(display) || !grabbed) return DeviceError::GrabFailed;
  if (cursor == CursorDrawing::Draw && m_state->hasFixes)
    DrawCursor(display, originX, originY, Picture{out.data(), width, height, order == RowOrder::BottomUp});
  return DeviceError::Ok;
}

std::vector<WindowInfo> Screen::TopLevelWindows() {
  Display* display = m_state->display;
  std::vector<WindowInfo> list;
  TakeError(display);
  Window rootReturn, parent;
  Window* children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(display, m_state->root, &rootReturn, &parent, &children, &count)) return list;
  // XQueryTree gives the bottom of the stacking order first.
  for (unsigned i = count; i-- > 0;) {
    Window window = children[i];
    Atom type;
    int format;
    unsigned long items, after;
    unsigned char* data = nullptr;
    std::uint32_t pid = 0;
    if (XGetWindowProperty(display, window, m_state->netWmPid, 0, 1, False, XA_CARDINAL, &type, &format, &items,
                           &after, &data) == Success && data) {
      if (format == 32 && items == 1) pid = std::uint32_t(*reinterpret_cast<unsigned long*>(data));
      XFree(data);
    }
    if (pid == 0) continue;
    WindowInfo info{window, {}, pid};
    data = nullptr;
    bool named = false;
    if (XGetWindowProperty(display, window, m_state->netWmName, 0, 1024, False, m_state->utf8, &type, &format,
                           &items, &after, &data) == Success && data) {
      if (format == 8 && items > 0) {
        info.title.assign(reinterpret_cast<char*>(data), items);
        named = true;
      }
      XFree(data);
    }
    if (!named) {
      char* name = nullptr;
      if (XFetchName(display, window, &name) && name) {
        info.title = name;
        XFree(name);
      }
    }
    list.push_back(std::move(info));
  }
  if (children) XFree(children);
  TakeError(display);
  return list;
}

}  // namespace melno::devices
