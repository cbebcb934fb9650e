#pragma once
// Start and end of the preferences' life in the GUI program.

// After the application object exists, in the GUI thread: gives the
// preferences their look (font and style sheets) and applies the stored
// style quietly.
void InstallProgramLook();

// After the event loop, before the application object goes: destroys the
// preferences (they save when their save-on-close flag is set), then saves
// the colours when that flag was set, and frees both.
void TearDownPreferences();
