#pragma once

// The embedded browser refuses to start its sandbox for the root user and ends the process.
// When the application runs as root it is started without that sandbox (and says so in the log);
// everyone else keeps it. Call before the application object exists.
void applyWebEngineSandboxPolicy();

// Whether the sandbox was turned off by applyWebEngineSandboxPolicy.
bool webEngineSandboxDisabledForRoot();
