/*
 * Writes the metronome messages as styled JSON objects and reads them back. Each Serialize builds
 * an object from the class's fields and replaces text. The parser reads MessageCode first, then
 * only the members that code needs. It converts values with JsonToText and DecimalToInt, so a
 * value may arrive as a number or as text.
 */
#include "im/inclass/JMessageBase.h"

#include "im/inclass/InClassJson.h"
#include "runtime/Log.h"

using inclass::kTagInClass;

void JMessageBase::Serialize()
{
    Json::Value root(Json::objectValue);
    root["MessageCode"] = MessageCode;
    text = inclass::WriteStyledJson(root);
}

void TMetronomeSetParamBeat::Serialize()
{
    Json::Value root(Json::objectValue);
    root["MessageCode"] = MessageCode;
    root["Denominator"] = Denominator;
    root["Numerator"] = Numerator;
    text = inclass::WriteStyledJson(root);
}

void TMetronomeSetParamFreqence::Serialize()
{
    Json::Value root(Json::objectValue);
    root["MessageCode"] = MessageCode;
    root["Frequence"] = Frequence;
    text = inclass::WriteStyledJson(root);
}

TMetronomeParserMessage::TMetronomeParserMessage(std::string messageText)
    : text(std::move(messageText))
{
}

int TMetronomeParserMessage::Parse(std::string& code)
{
    if (text.empty())
        return -1;
    auto root = inclass::ParseJsonObject(text);
    if (!root) {
        LOG_WARN(kTagInClass, "metronome message dropped: not a JSON object");
        return -1;
    }
    // JsonToText turns an integer into decimal, so {"MessageCode":5000} also reads as "5000".
    auto messageCode = inclass::JsonToText((*root)["MessageCode"]);
    if (!messageCode) {
        LOG_WARN(kTagInClass, "metronome message dropped: \"MessageCode\" is not a text");
        return -1;
    }
    code = *messageCode;
    if (code == "5000" || code == "5001")
        return 0;
    if (code == "5002") {
        auto denominator = inclass::JsonToText((*root)["Denominator"]);
        auto numerator = inclass::JsonToText((*root)["Numerator"]);
        // Both values are read before either field is set, so a refused beat leaves the fields
        // unchanged.
        if (!denominator || !numerator) {
            LOG_WARN(kTagInClass, "metronome beat dropped: a value is not a number or text");
            return -1;
        }
        // DecimalToInt keeps leading digits: "4/4" gives 4 and "x" gives 0.
        Denominator = inclass::DecimalToInt(*denominator);
        Numerator = inclass::DecimalToInt(*numerator);
        return 0;
    }
    if (code == "5003") {
        auto frequence = inclass::JsonToText((*root)["Frequence"]);
        // A missing Frequence reads as "" and is refused here.
        if (!frequence || frequence->empty())
            return -1;
        Frequence = inclass::DecimalToInt(*frequence);
        return 0;
    }
    return -1;
}
