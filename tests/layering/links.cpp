// Linked with the objects of one layer and of the layers below it alone: every symbol
// they use must be defined there.
int main() { return 0; }
