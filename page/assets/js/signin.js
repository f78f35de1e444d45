// The sign-in page of corvane-server. After signing in it goes back to where the page
// was (?next=, a path inside the server), or to the page itself.
const $ = (id) => document.getElementById(id);

// Only a path below this page's folder: never another site, never a script address.
function nextPlace() {
  const next = new URLSearchParams(location.search).get('next') || '';
  if (!/^[A-Za-z0-9._~\-/?#=&%]*$/.test(next) || next.startsWith('/') || next.includes('//') || next.includes('..')) return './';
  return next === '' ? './' : next;
}

function applyTheme() {
  try {
    document.documentElement.setAttribute('data-theme', localStorage.getItem('corvane-theme') || '');
  } catch (err) {
    // no storage: the light theme
  }
}

function showError(text) {
  $('signinError').textContent = text;
}

async function signIn(ev) {
  ev.preventDefault();
  const name = $('signinName').value.trim();
  const password = $('signinPassword').value;
  if (!name || !password) {
    showError('请输入用户名和密码');
    return;
  }
  $('signinSubmit').disabled = true;
  showError('');
  try {
    const response = await fetch('api/signin', {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ name, password, remember: $('signinRemember').checked }),
      credentials: 'same-origin',
    });
    if (response.ok) {
      location.replace(nextPlace());
      return;
    }
    if (response.status === 401) {
      showError('用户名或密码错误');
    } else if (response.status === 429) {
      const wait = Number(response.headers.get('Retry-After')) || 900;
      showError('登录失败次数过多，请 ' + Math.max(1, Math.ceil(wait / 60)) + ' 分钟后再试');
    } else {
      showError('登录失败（HTTP ' + response.status + '）');
    }
  } catch (err) {
    showError('无法连接服务器');
  } finally {
    $('signinSubmit').disabled = false;
  }
  $('signinPassword').select();
}

applyTheme();
$('signinForm').addEventListener('submit', signIn);
$('signinName').focus();
// Already signed in (the cookie stays when a link from elsewhere led here): go on.
fetch('api/session', { credentials: 'same-origin' }).then((response) => {
  if (response.ok) location.replace(nextPlace());
}).catch(() => {});
