#include "shell/Module1.h"

int main(int argc, char** argv) { return vellor::Module1::Run(argc, argv); }
