// The game's one executable: `kovira --help` lists the flags (app/Runner).
#include "app/Runner.hpp"

int main(int argc, char** argv) { return kovira::app::runMain(argc, argv); }
