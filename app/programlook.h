#ifndef PROGRAMLOOK_H
#define PROGRAMLOOK_H

// Gives the running QApplication what the window is designed for: the
// compiled-in images, the font that the table's widths are chosen for, and
// the window icon. The program and the widget tests both call it, so the
// tests measure the window that users see.
void applyProgramLook();

#endif // PROGRAMLOOK_H
