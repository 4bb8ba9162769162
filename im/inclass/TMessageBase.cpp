/*
 * Builds the XML text of in-class messages with tinyxml2: a declaration, a "Melno" root, a
 * "Header" carrying the message code and a "Body" carrying the given attributes in order.
 * TMessageBase::Serialize calls it with no body attributes and stores the result in `text`.
 */
#include "im/inclass/TMessageBase.h"

#include <tinyxml2.h>

namespace inclass {

std::string PrintInClassXml(const std::string& messageCode,
                            const std::vector<std::pair<std::string, std::string>>& bodyAttributes)
{
    // Entities on: a value holding a quote or "<" is escaped instead of breaking the document.
    tinyxml2::XMLDocument document;
    document.InsertEndChild(document.NewDeclaration());
    tinyxml2::XMLElement* root = document.NewElement("Melno");
    document.InsertEndChild(root);
    tinyxml2::XMLElement* header = document.NewElement("Header");
    header->SetAttribute("MessageCode", messageCode.c_str());
    root->InsertEndChild(header);
    tinyxml2::XMLElement* body = document.NewElement("Body");
    // Setting a name that is already present replaces its value, so with duplicate names the last
    // value wins.
    for (const auto& [name, value] : bodyAttributes)
        body->SetAttribute(name.c_str(), value.c_str());
    root->InsertEndChild(body);

    tinyxml2::XMLPrinter printer;
    document.Print(&printer);
    // CStrSize counts the terminating null, so one byte is dropped; the guard keeps a zero size
    // from underflowing.
    return std::string(printer.CStr(), printer.CStrSize() > 0 ? printer.CStrSize() - 1 : 0);
}

} // namespace inclass

void TMessageBase::Serialize()
{
    text = inclass::PrintInClassXml(MessageCode, {});
}
