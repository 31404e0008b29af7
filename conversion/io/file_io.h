// The file layer as its users include it: files read and written, buffered writes and
// their commit points, temporaries put in place alone or together, folders, interrupts.
#pragma once

#include "conversion/io/buffered_writer.h"
#include "conversion/io/files.h"
#include "conversion/io/folders.h"
#include "conversion/io/interrupts.h"
#include "conversion/io/staged_files.h"
#include "conversion/io/system_error.h"
#include "conversion/io/temp_file.h"
