#pragma once

namespace OrvoKeyboard {

// What the echo assistant's reply coordinator sends its requests through. The requests themselves belong
// to the front end that runs the assistant; the desktop programs send none.
class OrvoEchoAPIClientProtocol {
public:
    virtual ~OrvoEchoAPIClientProtocol() = 0;
};

} // namespace OrvoKeyboard
