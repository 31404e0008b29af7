#include "ui/unit1.h"

int main(int argc, char** argv) { return vexmora::ui::RunProgram(argc, argv); }
