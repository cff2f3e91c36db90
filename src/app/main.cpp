// MirabelQuill's process entry.
#include "app/app.hpp"

int main(int argc, char** argv) { return mq::app::run(argc, argv); }
