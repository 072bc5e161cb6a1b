import { render } from 'preact';
import { setBridge } from './bridge/bridge';
import { HttpBridge, forgetAddressToken, pageToken } from './bridge/http';
import { WebKitBridge, insideDesktopWindow } from './bridge/webkit';
import { App } from './shell/App';
import { readAppInfo } from './shell/appInfo';
import './fonts.css';
import './styles.css';

// Inside the desktop window the page reaches the core through WebKit's message handlers; a
// browser talks to `qaymora serve` over HTTP.
if (insideDesktopWindow()) {
  setBridge(new WebKitBridge());
} else {
  setBridge(new HttpBridge(pageToken()));
  forgetAddressToken();
}
void readAppInfo();
render(<App />, document.getElementById('app')!);
