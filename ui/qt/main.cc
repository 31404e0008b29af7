/*
 * Passes the command line to RunProgram and returns its exit code.
 */
#include "ui/qt/qt_form.h"

int main(int argc, char** argv) { return vexmora::ui::qt::RunProgram(argc, argv); }
