#pragma once

// Which list the desktop list column shows.
enum class DesktopListTab { notes, publish };
