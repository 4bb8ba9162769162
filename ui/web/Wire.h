#pragma once
#include <cstddef>
// What the UI process and the web-process extension say to each other over their private
// peer-to-peer D-Bus connection. Both sides include this header; neither side needs a bus daemon.
//
// A frame is named by its address and its document's security origin as the page's `self.origin`
// gives it ("null" for an opaque origin, such as a sandboxed frame's), read when the question is
// asked; the UI process judges both.
//
//   Offer (t pageId, s frameUri, s frameOrigin) -> (b allowed, as methodNames)
//       Asked when a frame's window object is made. The UI process answers whether that frame may
//       have window.external and, when it may, the names of the methods to define on it. It also
//       learns which connection now shows the page, for CallFunction.
//   Call (t pageId, s frameUri, s frameOrigin, s method, a(yds) arguments) -> (y kind, b flag, s text)
//       One call of a frame of the page. Each argument is (kind, number, text) with kind one of the
//       ArgumentKind letters; the reply's kind is a ReplyKind letter. A native failure is a D-Bus
//       error whose message becomes the script exception's message.
//   MayDeliver (t pageId, s name, s frameUri, s frameOrigin) -> (b allowed)
//       Asked by the extension before it calls a page function for CallFunction: whether the page's
//       main frame, as it is at that moment, may receive the call.
// The UI process logs a refused Call or MayDeliver once per document (page, frame address, security
// origin) and kind.
//
// And the other way, served by the extension on the same connection:
//   CallFunction (t pageId, s name, as arguments) -> ()
//       Calls the global function `name` of the page's main frame with these strings, if the page
//       has such a function. Its result and any exception stay in the page.
namespace melno::web::wire {

// The most UTF-8 bytes the arguments of one page call may hold together (1 MiB): a larger call is
// refused in the page before it is converted or sent.
inline constexpr std::size_t kMaxCallArgumentBytes = 1u << 20;

inline constexpr const char* kObjectPath = "/org/melno/External";
inline constexpr const char* kInterface = "org.melno.External";
inline constexpr const char* kErrorName = "org.melno.External.Error";

inline constexpr const char* kPageObjectPath = "/org/melno/Page";
inline constexpr const char* kPageInterface = "org.melno.Page";
inline constexpr const char* kCallFunctionMethod = "CallFunction";

inline constexpr const char* kOfferMethod = "Offer";
inline constexpr const char* kCallMethod = "Call";
inline constexpr const char* kMayDeliverMethod = "MayDeliver";
inline constexpr const char* kOfferReplyType = "(bas)";
inline constexpr const char* kCallReplyType = "(ybs)";
inline constexpr const char* kMayDeliverReplyType = "(b)";

// Kinds of script values, as sent by the extension.
enum ArgumentKind : unsigned char {
    kUndefined = 'u',
    kNull = 'n',
    kBoolean = 'b', // number is 1 or 0
    kNumber = 'd',
    kString = 's',
    kObject = 'o', // text is the object's string form
};

enum ReplyKind : unsigned char {
    kReplyNone = 'n',
    kReplyText = 's',
    kReplyBool = 'b',
};

inline constexpr const char* kIntrospection = R"xml(<node>
  <interface name="org.melno.External">
    <method name="Offer">
      <arg direction="in" type="t" name="pageId"/>
      <arg direction="in" type="s" name="frameUri"/>
      <arg direction="in" type="s" name="frameOrigin"/>
      <arg direction="out" type="b" name="allowed"/>
      <arg direction="out" type="as" name="methods"/>
    </method>
    <method name="Call">
      <arg direction="in" type="t" name="pageId"/>
      <arg direction="in" type="s" name="frameUri"/>
      <arg direction="in" type="s" name="frameOrigin"/>
      <arg direction="in" type="s" name="method"/>
      <arg direction="in" type="a(yds)" name="arguments"/>
      <arg direction="out" type="y" name="kind"/>
      <arg direction="out" type="b" name="flag"/>
      <arg direction="out" type="s" name="text"/>
    </method>
    <method name="MayDeliver">
      <arg direction="in" type="t" name="pageId"/>
      <arg direction="in" type="s" name="name"/>
      <arg direction="in" type="s" name="frameUri"/>
      <arg direction="in" type="s" name="frameOrigin"/>
      <arg direction="out" type="b" name="allowed"/>
    </method>
  </interface>
</node>)xml";

inline constexpr const char* kPageIntrospection = R"xml(<node>
  <interface name="org.melno.Page">
    <method name="CallFunction">
      <arg direction="in" type="t" name="pageId"/>
      <arg direction="in" type="s" name="name"/>
      <arg direction="in" type="as" name="arguments"/>
    </method>
  </interface>
</node>)xml";

} // namespace melno::web::wire
