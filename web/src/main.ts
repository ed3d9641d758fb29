import "./style.css";
import { mountMainWindow } from "./main_window";
import { startModelStatus } from "./model_status";

const root = document.getElementById("app")!;

// Listens for the model events before this script ends, so that the outcome
// of the program's start-up load, which it holds until the page has loaded,
// is not missed by the overlay's lazily fetched route either.
startModelStatus();

// The overlay route brings its own script and style sheet, fetched only here.
if (location.hash === "#/float") import("./Overlay").then((m) => m.mountOverlay(root));
else mountMainWindow(root);
