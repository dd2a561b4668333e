#pragma once

// Makes the offscreen platform show one screen of the given logical density,
// with Qt's own high-density scaling off, so that the program itself sees and
// scales to that density. Call before the application object is made.
void UseOffscreenScreen(int dotsPerInch);
