/*
 * Builds the XML text of the answer-card quiz messages and reads incoming ones back. Each message
 * class fixes its code in its constructor, and Serialize passes that code plus body attributes to
 * PrintInClassXml, with SendIdentity "0" for teacher codes and "1" for the student's 8003. Parse
 * reads Melno/Header@MessageCode and the Body attributes, checks the ones each code needs, and
 * keeps the answer and question number for the getters.
 */
#include "im/inclass/AnswerCardMessages.h"

#include "im/inclass/InClassJson.h"
#include "runtime/Log.h"
#include "runtime/StringUtil.h"

#include <tinyxml2.h>

using inclass::kTagInClass;

namespace {

std::string FormatQuestionNumber(int number)
{
    char buffer[200];
    // The number is written in decimal, cut short to fit the buffer if needed.
    FormatStringTruncated(buffer, sizeof buffer, "%d", number);
    return buffer;
}

} // namespace

AnswerCardStartMessage::AnswerCardStartMessage() { MessageCode = "8001"; }

void AnswerCardStartMessage::Serialize() { text = inclass::PrintInClassXml(MessageCode, { { "SendIdentity", "0" } }); }

AnswerCardStopMessage::AnswerCardStopMessage() { MessageCode = "8002"; }

void AnswerCardStopMessage::Serialize() { text = inclass::PrintInClassXml(MessageCode, { { "SendIdentity", "0" } }); }

AnswerCardSendAnswerMessage::AnswerCardSendAnswerMessage(std::string answer, int questionNumber)
    : Answer(std::move(answer))
    , QueSeqence(questionNumber)
{
    MessageCode = "8003";
}

void AnswerCardSendAnswerMessage::Serialize()
{
    text = inclass::PrintInClassXml(MessageCode,
        { { "SendIdentity", "1" }, { "QueSeqence", FormatQuestionNumber(QueSeqence) }, { "Answer", Answer } });
}

AnswerCardPubAnswerMessage::AnswerCardPubAnswerMessage(std::string answer, int questionNumber)
    : PubAnswer(std::move(answer))
    , QueSeqence(questionNumber)
{
    MessageCode = "8004";
}

void AnswerCardPubAnswerMessage::Serialize()
{
    text = inclass::PrintInClassXml(MessageCode,
        { { "SendIdentity", "0" }, { "QueSeqence", FormatQuestionNumber(QueSeqence) }, { "PubAnswer", PubAnswer } });
}

AnswerCardNextQueMessage::AnswerCardNextQueMessage() { MessageCode = "8005"; }

void AnswerCardNextQueMessage::Serialize()
{
    text = inclass::PrintInClassXml(MessageCode,
        { { "SendIdentity", "0" }, { "QueSeqence", FormatQuestionNumber(QueSeqence) } });
}

AnswerCardParserMessage::AnswerCardParserMessage(std::string sourceText)
    : m_sourceText(std::move(sourceText))
{
}

int AnswerCardParserMessage::Parse(std::string& code, int& identity)
{
    // An empty text returns before the outputs are reset, so both keep their earlier values.
    if (m_sourceText.empty())
        return -1;
    identity = -1;
    code.clear();

    tinyxml2::XMLDocument document;
    if (document.Parse(m_sourceText.data(), m_sourceText.size()) != tinyxml2::XML_SUCCESS) {
        LOG_WARN(kTagInClass, "answer card dropped: not well-formed XML");
        return -1;
    }
    const tinyxml2::XMLElement* root = document.FirstChildElement("Melno");
    const tinyxml2::XMLElement* header = root ? root->FirstChildElement("Header") : nullptr;
    const char* messageCode = header ? header->Attribute("MessageCode") : nullptr;
    if (!messageCode)
        return -1;
    // The code is set before the body is checked, so a later failure still leaves the code read.
    code = messageCode;

    const tinyxml2::XMLElement* body = root->FirstChildElement("Body");
    const char* sendIdentity = body ? body->Attribute("SendIdentity") : nullptr;
    if (!sendIdentity)
        return -1;
    // For every known code this value is replaced below, so it survives only in the -1 return for
    // an unknown code.
    identity = inclass::DecimalToInt(sendIdentity);

    // Read once here; only 8003, 8004 and 8005 require it.
    const char* question = body->Attribute("QueSeqence");
    if (code == "8001" || code == "8002") {
        identity = 0;
        return 0;
    }
    if (code == "8003" || code == "8004") {
        // The identity comes from the code, not from the SendIdentity value; for example, an 8003
        // that says "0" is still reported as 1.
        identity = code == "8003" ? 1 : 0;
        const char* answer = body->Attribute(code == "8003" ? "Answer" : "PubAnswer");
        // On failure, the answer and question number stay as they were before this call.
        if (!question || !answer)
            return -1;
        m_answer = answer;
        m_questionNumber = inclass::DecimalToInt(question);
        return 0;
    }
    if (code == "8005") {
        identity = 0;
        if (!question)
            return -1;
        m_questionNumber = inclass::DecimalToInt(question);
        return 0;
    }
    // For an unknown code, `code` keeps the value read and `identity` keeps the SendIdentity
    // number.
    return -1;
}

namespace inclass {

bool IsTeacherAnswerCardCode(const std::string& code)
{
    // 8003 is left out because it is the student's answer code.
    return code == "8001" || code == "8002" || code == "8004" || code == "8005";
}

} // namespace inclass
