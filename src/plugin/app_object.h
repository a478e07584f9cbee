// SPDX-License-Identifier: MIT
// Stand-in for the application object a library built on the desktop class
// framework must define. No panel logic runs through it.
#pragma once

class CFontsAppUIApp {
public:
    // The base class's start-up, which has nothing to do here; succeeds.
    bool InitInstance() { return true; }
};

// The one global instance, created during static initialisation.
extern CFontsAppUIApp theApp;
