#pragma once
// The application object: owns the Qt application for the program's life.
#include <memory>
#include <string>
#include <string_view>

class QApplication;

namespace ui {

class Application {
public:
    // argc must outlive the object (Qt keeps a reference to it).
    Application(int& argc, char** argv, std::string_view titleAnsi);
    ~Application();
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;
    static bool Exists();
private:
    std::unique_ptr<QApplication> app_;
};

} // namespace ui
