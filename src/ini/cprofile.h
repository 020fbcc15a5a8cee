#pragma once

#include <QString>

// Paths derived from the running executable: its INI file (the file name cut
// at its last "." and given ".ini", or ".ini" appended when it has no dot)
// and its directory.
class CProfile {
public:
    CProfile();  // the running executable
    explicit CProfile(QString executablePath);

    QString IniPath() const;
    QString ExeDir() const;

private:
    QString exe_;
};
