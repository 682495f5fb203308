// DOS error numbers returned by the platform's disk services.
#pragma once

enum DosError : int {
    kDosOk = 0,
    kDosFileNotFound = 2,
    kDosPathNotFound = 3,
    kDosTooManyOpen = 4,
    kDosAccessDenied = 5,
    kDosInvalidDrive = 15,
    kDosNotSameDevice = 17,  // rename across drives
    kDosNoMoreFiles = 18,
    kDosFileExists = 80,
    kDosCriticalFail = 83,   // a critical error was raised and answered
};
