#pragma once
// The JSON in-class messages: the metronome messages the live-room tool bar sends with msgtype 34,
// and the parser that reads them back.
//
//   TMetronomeSetParamBeat beat;
//   beat.MessageCode = "5002"; beat.Numerator = 3; beat.Denominator = 4;
//   beat.Serialize();                 // beat.text is the payload to send and to cache
#include <string>

// Base of the JSON messages: the creator sets MessageCode, Serialize fills text.
class JMessageBase {
public:
    JMessageBase() = default;
    virtual ~JMessageBase() = default;
    // Writes {"MessageCode": code} into text.
    virtual void Serialize();

    std::string text;
    std::string MessageCode;
};

// "5000": start the metronome.
class TMetronomeOpen : public JMessageBase { };

// "5001": stop the metronome.
class TMetronomeClose : public JMessageBase { };

// "5002": the time signature, e.g. Numerator 3 over Denominator 4.
class TMetronomeSetParamBeat : public JMessageBase {
public:
    void Serialize() override;
    int Denominator = 0;
    int Numerator = 0;
};

// "5003": the tempo in beats per minute. The member name is the one peers read.
class TMetronomeSetParamFreqence : public JMessageBase {
public:
    void Serialize() override;
    int Frequence = 0;
};

// Reads a metronome payload received from the room.
class TMetronomeParserMessage {
public:
    explicit TMetronomeParserMessage(std::string messageText);
    virtual ~TMetronomeParserMessage() = default;

    // 0 when text is a JSON object with a known "MessageCode" and what that code needs; code then
    // holds the message code and the fields the values. -1 otherwise: empty text, text that is not
    // a JSON object (code unchanged), a value of the wrong type, an unknown code (code holds it),
    // a tempo message without "Frequence". Never throws.
    int Parse(std::string& code);

    std::string text;
    int Denominator = 0;
    int Numerator = 0;
    int Frequence = 0;
};
