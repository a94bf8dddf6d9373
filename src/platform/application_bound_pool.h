#pragma once

class QThreadPool;

// Workers for jobs that use what the GUI application owns, such as the text engine (QFont,
// QFontMetricsF, QRawFont): the pool is waited for while the application object is destroyed,
// before its font database and platform go away. The global pool is waited for only after
// those, so a font job there can outlive them and abort the process at exit.
// Call with the application object alive.
QThreadPool* applicationBoundPool();
