#pragma once

// The test binary doubles as a stand-in browser: started with
// FAKE_BROWSER_LOG set, it speaks the pipe protocol on fds 3 and 4 instead
// of running tests. It logs "arg <argument>" and "call <method> <params>"
// lines; FAKE_BROWSER_MODE picks how it answers ("normal", "garbage",
// "silent", "die", "flood": events without pause and no answer); FAKE_BROWSER_TARGETS is the JSON
// array getTargets gives.
int runFakeBrowser(int argc, char** argv);
