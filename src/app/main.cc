// cfgpull: exports an Azure App Service web app's settings to a dotenv file.
int main() { return 0; }
