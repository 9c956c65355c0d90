// Linked with every object of the core and nothing of the layers above (see CMakeLists):
// it exists so that the link fails when the core comes to depend on them.

int main() {
    return 0;
}
