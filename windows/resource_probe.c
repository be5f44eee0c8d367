/* A windowed program that only carries the resources: linked with -mwindows, it has the GUI
   subsystem and opens no console, as the Windows build of Corvellan must. */
int main(void) {
    return 0;
}
