// The quellmark executable: reads the platform's options, builds the real
// platform and runs the game on it.
int main() { return 0; }
