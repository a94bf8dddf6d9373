#pragma once

// The application-wide OpenGL share context that the web engine needs, created only when the
// first web view is about to be shown instead of with the application object.
//
// Qt creates this context while it constructs the application object when the web engine is
// linked in or AA_ShareOpenGLContexts is set; with a software OpenGL stack that costs a large part
// of start-up and of the idle memory although nothing on the home screen uses OpenGL. Qt and the
// web engine both leave an installed share context alone, so installing one that is not created
// yet defers the work to createDeferredGlShareContext().

// Installs the share context without creating it. Must run before the application object; a
// share context that is already installed is kept.
void installDeferredGlShareContext();

// Creates the installed context on the primary screen (once). Call it before anything that
// shares with it exists: the web engine's profile, a web view. Returns whether the context is
// valid; false when nothing was installed here or the platform has no OpenGL.
bool createDeferredGlShareContext();

// Whether installDeferredGlShareContext() installed a context that was not created yet.
bool glShareContextDeferred();
