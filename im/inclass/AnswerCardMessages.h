#pragma once
// The answer-card quiz messages (msgtype 33) and their parser.
//
//   teacher: 8001 start, 8002 stop, 8004 published answer, 8005 next question
//   student: 8003 chosen answer
// "SendIdentity" is "1" from a student and "0" from the teacher; "QueSeqence" is the spelling peers
// use.
#include "im/inclass/TMessageBase.h"

#include <string>

class AnswerCardStartMessage : public TMessageBase {
public:
    AnswerCardStartMessage();
    void Serialize() override;
};

class AnswerCardStopMessage : public TMessageBase {
public:
    AnswerCardStopMessage();
    void Serialize() override;
};

class AnswerCardSendAnswerMessage : public TMessageBase {
public:
    AnswerCardSendAnswerMessage(std::string answer, int questionNumber);
    void Serialize() override;
    std::string Answer;
    int QueSeqence;
};

class AnswerCardPubAnswerMessage : public TMessageBase {
public:
    AnswerCardPubAnswerMessage(std::string answer, int questionNumber);
    void Serialize() override;
    std::string PubAnswer;
    int QueSeqence;
};

class AnswerCardNextQueMessage : public TMessageBase {
public:
    AnswerCardNextQueMessage();
    void Serialize() override;
    int QueSeqence = 0;
};

class AnswerCardParserMessage {
public:
    explicit AnswerCardParserMessage(std::string sourceText);
    virtual ~AnswerCardParserMessage() = default;

    // 0 on success with code and identity set (identity 1 for 8003, else 0), -1 on failure.
    // An empty text leaves both outputs as they were; otherwise identity starts at -1 and code
    // empty, and code keeps the message code once it was read. Never throws.
    int Parse(std::string& code, int& identity);
    std::string GetAnswer() const { return m_answer; }
    // "QueSeqence" of a parsed 8003, 8004 or 8005; -1 before.
    int GetQuestionNumber() const { return m_questionNumber; }

private:
    std::string m_sourceText;
    int m_questionNumber = -1;
    std::string m_answer;
};

namespace inclass {

// Whether an answer-card code is one the teacher sends (8001, 8002, 8004, 8005).
bool IsTeacherAnswerCardCode(const std::string& code);

} // namespace inclass
