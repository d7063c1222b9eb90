#pragma once
// The application object: runs the main dialog; the program ends with it.

class CStampApp {
public:
    // Runs the main dialog modally; false, so that the program then ends.
    bool InitInstance();
};
