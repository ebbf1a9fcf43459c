#pragma once
// The text form of a caught failure, as repositories put it after their own prefixes:
// "Exception: <message>" for the program's own errors.

#include <QString>
#include <exception>

QString errorText(std::exception_ptr error);
