#pragma once

// Where the tests find the program and the project's files.
namespace testpaths {

const char* binary();
const char* sourceDir();
const char* buildDir();

} // namespace testpaths
