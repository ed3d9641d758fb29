import "./style.css";
import { mountMainWindow } from "./main_window";

const root = document.getElementById("app")!;

// The overlay route brings its own script and style sheet, fetched only here.
if (location.hash === "#/float") import("./Overlay").then((m) => m.mountOverlay(root));
else mountMainWindow(root);
