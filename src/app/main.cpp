/*
 * Entry point: hands control to run(), which never returns.
 */
#include "app/run.hpp"

int main() { corvellan::run(); }
