#pragma once

#include <cstdint>
#include <vector>

// The program's icon file (app/windows/LectureInfoTalvino.ico), carried in the program itself:
// the toolkit puts it on every window and the taskbar, on every system.
const std::vector<std::uint8_t>& ProgramIconFile();
