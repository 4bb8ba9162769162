#pragma once
// The XML in-class messages (answer card, msgtype 33). Every message is one document:
//
//   <?xml version="1.0" encoding="UTF-8"?>
//   <Melno>
//       <Header MessageCode="8001"/>
//       <Body SendIdentity="0"/>
//   </Melno>
//
// Body attributes depend on the message. The printer is tinyxml2's indented one.
#include <string>
#include <utility>
#include <vector>

class TMessageBase {
public:
    TMessageBase() = default;
    virtual ~TMessageBase() = default;
    // Writes the declaration, "Melno", "Header" with MessageCode and an empty "Body" into text.
    virtual void Serialize();

    std::string text;
    std::string MessageCode;
};

namespace inclass {

// Prints the document of a message: Header with the code, Body with the attributes in order.
std::string PrintInClassXml(const std::string& messageCode,
                            const std::vector<std::pair<std::string, std::string>>& bodyAttributes);

} // namespace inclass
