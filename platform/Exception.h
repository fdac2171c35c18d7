#pragma once

#include <stdexcept>

// The error that the application object shows in a message box.
class Exception : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
