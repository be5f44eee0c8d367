/*
 * Program entry: all start-up work happens inside corvellan::run.
 */
#include "lib/run.hpp"

int main() { corvellan::run(); }
